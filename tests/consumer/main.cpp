#include <objeval.hpp>

#include <array>
#include <cstdio>

int main() {
  const objeval::model plovane("plovane");
  std::array<float, 12> point{};
  point.fill(1.0f);
  std::printf("%s %zu %s\n", plovane.name().data(), plovane.inputs(),
              objeval::value_text(plovane.evaluate(point)).c_str());
  return 0;
}
