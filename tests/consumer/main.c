#include <objeval.h>
#include <stdio.h>

int main(void) {
  const objeval_model* model = NULL;
  if (objeval_find_model("plovane", &model) != OBJEVAL_OK) return 1;
  float point[12];
  for (int i = 0; i < 12; ++i) point[i] = 1.0f;
  float value = 0;
  char text[OBJEVAL_VALUE_TEXT_SIZE];
  if (objeval_evaluate(model, point, &value) != OBJEVAL_OK) return 1;
  if (objeval_value_text(value, text, sizeof text, NULL) != OBJEVAL_OK) return 1;
  printf("%s %zu %s\n", objeval_model_name(model), objeval_model_inputs(model), text);
  return objeval_find_model("nosuchmodel", &model) == OBJEVAL_UNKNOWN_MODEL ? 0 : 1;
}
