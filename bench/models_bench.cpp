// bench-models: nanoseconds per evaluation of every model through the
// library, next to the model's dependency-chain bound.
//
//   bench-models [Google Benchmark flags]
//
// First measures the machine: the latency of a dependent chain of double
// additions, of exp, powf, sqrt and division calls each fed by the one
// before, and the throughput of independent exp and powf calls (crmath's,
// which the models use). Then times objeval_evaluate on each model's bundled
// example point, evaluations back to back. Every figure is the median of
// five repetitions, in CPU time (the machine may be shared; waiting for a
// core is not the model's cost). The closing table puts each model's time
// next to its bound (see chain_bounds.h):
//
//   bound = max(ops · add latency + calls on the path · their latency,
//               all exp calls · exp throughput + all powf calls · powf throughput)
//
// Before any timing it counts the allocations the library makes while every
// model is evaluated (the allocator is wrapped at link time), which must be 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/chain_bounds.h"
#include "crmath/crmath.h"
#include "objeval.h"

// ---- allocation counting ----------------------------------------------------

namespace {
unsigned long allocation_calls = 0;
}

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* pointer, std::size_t size);
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);

void* __wrap_malloc(std::size_t size) {
  ++allocation_calls;
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  ++allocation_calls;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, std::size_t size) {
  ++allocation_calls;
  return __real_realloc(pointer, size);
}
void* __wrap__Znwm(std::size_t size) {
  ++allocation_calls;
  return __real__Znwm(size);
}
void* __wrap__Znam(std::size_t size) {
  ++allocation_calls;
  return __real__Znam(size);
}
}

namespace {

// ---- the machine's latencies ---------------------------------------------

constexpr int chain_length = 1024;

// Each benchmark below runs chain_length dependent steps per iteration.
void add_latency(benchmark::State& state) {
  double x = 1.0, y = 1e-300;
  benchmark::DoNotOptimize(y);
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) x += y;
    benchmark::DoNotOptimize(x);
  }
}

// The negation is a sign flip (one cycle); x stays near 0.567.
void exp_latency(benchmark::State& state) {
  double x = 0.5;
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) x = crmath::exp(-x);
    benchmark::DoNotOptimize(x);
  }
}

// Each step is powf and one float addition; the addition's latency is taken
// off in the table.
void powf_latency(benchmark::State& state) {
  float x = 1.5f;
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) x = crmath::powf(x, 0.33333f) + 0.5f;
    benchmark::DoNotOptimize(x);
  }
}

void sqrt_latency(benchmark::State& state) {
  double x = 1.5;
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) x = crmath::sqrt(x + 1.0);
    benchmark::DoNotOptimize(x);
  }
}

void div_latency(benchmark::State& state) {
  double x = 0.5;
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) x = 1.0 / (x + 1.0);
    benchmark::DoNotOptimize(x);
  }
}

// Independent calls: what a model pays per call when nothing waits on it.
void exp_throughput(benchmark::State& state) {
  std::vector<double> in(chain_length), out(chain_length);
  for (int i = 0; i < chain_length; ++i) in[i] = -0.001 * i;
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) out[i] = crmath::exp(in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void powf_throughput(benchmark::State& state) {
  std::vector<float> in(chain_length), out(chain_length);
  for (int i = 0; i < chain_length; ++i) in[i] = 1.0f + 0.01f * static_cast<float>(i);
  for (auto _ : state) {
    for (int i = 0; i < chain_length; ++i) out[i] = crmath::powf(in[i], 0.33333f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// ---- the models -------------------------------------------------------------

std::vector<float> example_point(const objeval_model* model) {
  const std::string path = std::string(OBJEVAL_EXAMPLES_DIR) + "/" + objeval_model_name(model) + ".txt";
  std::ifstream in(path);
  std::vector<float> point;
  for (std::string word; point.size() < objeval_model_inputs(model) && in >> word;) {
    point.push_back(std::strtof(word.c_str(), nullptr));
  }
  if (point.size() != objeval_model_inputs(model)) {
    std::fprintf(stderr, "bench-models: %s does not hold a whole point\n", path.c_str());
    std::exit(1);
  }
  return point;
}

void evaluate_model(benchmark::State& state, const objeval_model* model, const std::vector<float>& point) {
  float value = 0;
  for (auto _ : state) {
    objeval_evaluate(model, point.data(), &value);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

// Every model evaluated a thousand times on its point; returns the
// allocation calls made meanwhile.
unsigned long allocations_while_evaluating(const std::vector<std::vector<float>>& points) {
  const unsigned long before = allocation_calls;
  float value = 0;
  for (std::size_t i = 0; i < objeval_model_count(); ++i) {
    for (int k = 0; k < 1000; ++k) {
      objeval_evaluate(objeval_model_at(i), points[i].data(), &value);
      benchmark::DoNotOptimize(value);
    }
  }
  return allocation_calls - before;
}

// ---- collecting the medians ---------------------------------------------------

// The console output as usual, and each benchmark's median time per
// iteration (ns) kept by name.
class collecting_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_ns[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> median_ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::vector<std::vector<float>> points;
  for (std::size_t i = 0; i < objeval_model_count(); ++i) points.push_back(example_point(objeval_model_at(i)));
  const unsigned long allocations = allocations_while_evaluating(points);

  const auto configure = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kNanosecond)->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);
  };
  configure(benchmark::RegisterBenchmark("latency/add", add_latency));
  configure(benchmark::RegisterBenchmark("latency/exp", exp_latency));
  configure(benchmark::RegisterBenchmark("latency/powf+add", powf_latency));
  configure(benchmark::RegisterBenchmark("latency/sqrt+add", sqrt_latency));
  configure(benchmark::RegisterBenchmark("latency/div+add", div_latency));
  configure(benchmark::RegisterBenchmark("throughput/exp", exp_throughput));
  configure(benchmark::RegisterBenchmark("throughput/powf", powf_throughput));
  for (std::size_t i = 0; i < objeval_model_count(); ++i) {
    const objeval_model* model = objeval_model_at(i);
    configure(benchmark::RegisterBenchmark((std::string("model/") + objeval_model_name(model)).c_str(),
                                           evaluate_model, model, points[i]));
  }

  collecting_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& ns = reporter.median_ns;
  const auto per_step = [&ns](const char* name) {
    const auto found = ns.find(name);
    return found == ns.end() ? 0.0 : found->second / chain_length;
  };
  const double add = per_step("latency/add");
  const double exp_latency = per_step("latency/exp");
  const double powf_latency = per_step("latency/powf+add") - add;
  const double sqrt_latency = per_step("latency/sqrt+add") - add;
  const double div_latency = per_step("latency/div+add") - add;
  const double exp_cost = per_step("throughput/exp");
  const double powf_cost = per_step("throughput/powf");

  std::printf("\nallocation calls while evaluating every model 1000 times: %lu\n", allocations);
  std::printf("latency (ns): add %.3f, exp %.2f, powf %.2f, sqrt %.2f, div %.2f; "
              "throughput (ns per call): exp %.2f, powf %.2f\n\n",
              add, exp_latency, powf_latency, sqrt_latency, div_latency, exp_cost, powf_cost);
  std::printf("| model      |   N | ns/eval | bound ns | ratio | Meval/s | ops | calls (exp, powf) |\n");
  std::printf("|------------|----:|--------:|---------:|------:|--------:|----:|------------------:|\n");
  double worst_ratio = 0, lowest_rate = 1e30;
  for (std::size_t i = 0; i < objeval_model_count(); ++i) {
    const objeval_model* model = objeval_model_at(i);
    const std::string name = objeval_model_name(model);
    const bench::chain* c = bench::find_chain(name);
    const auto found = ns.find("model/" + name);
    if (c == nullptr || found == ns.end()) continue;
    const double path = c->ops * add + c->exp_on_path * exp_latency + c->powf_on_path * powf_latency +
                        c->sqrt_on_path * sqrt_latency + c->div_on_path * div_latency;
    const double calls = c->exp_calls * exp_cost + c->powf_calls * powf_cost;
    const double bound = std::max(path, calls);
    const double ratio = found->second / bound;
    const double rate = 1e3 / found->second;
    worst_ratio = std::max(worst_ratio, ratio);
    lowest_rate = std::min(lowest_rate, rate);
    std::printf("| %-10s | %3zu | %7.1f | %8.1f | %5.2f | %7.2f | %3d | %8d, %d%s |\n", name.c_str(),
                objeval_model_inputs(model), found->second, bound, ratio, rate, c->ops, c->exp_calls,
                c->powf_calls, calls > path ? " (calls bind)" : "");
  }
  std::printf("\nlargest ratio to the bound %.2f; fewest evaluations per second %.2f million\n", worst_ratio,
              lowest_rate);
  return allocations == 0 ? 0 : 1;
}
