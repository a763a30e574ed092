// The workbench's pagmo runner: one run of one of pagmo's derivative-free
// population algorithms on a recording the workbench owns.
//
// Every point the algorithm asks for goes through the workbench's own
// recording evaluation (objeval_record, handed in by the caller, so that the
// very library the workbench loaded rounds, evaluates, hashes and counts
// it), and only that: the runner keeps no values of its own. The budget is
// the recording's: once it is spent the next request is refused, nothing is
// evaluated, and the run ends there whatever the algorithm counts.
//
// Everything runs on the calling thread: the problem says it is not thread
// safe, and no batch evaluator, island or archipelago is made, so pagmo
// starts no threads of its own. Every random number comes from engines
// seeded by the caller.
#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/bee_colony.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/de1220.hpp>
#include <pagmo/algorithms/pso.hpp>
#include <pagmo/algorithms/sade.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/algorithms/xnes.hpp>
#include <pagmo/config.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>
#include <pagmo/rng.hpp>
#include <pagmo/threading.hpp>
#include <pagmo/types.hpp>
#include <pagmo/utils/generic.hpp>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "objeval.h"

extern "C" {
// objeval_record's own signature.
typedef objeval_status (*objeval_pagmo_record)(objeval_recording* recording, const void* point,
                                               objeval_number_type type, ptrdiff_t input_stride, float* value,
                                               int* improved);
// Told of every improving evaluation: its index in the run, its value and
// its point as evaluated (N floats).
typedef void (*objeval_pagmo_improved)(size_t index, float value, const float* point);
}

namespace {

// Raised into the algorithm when the budget is spent.
struct budget_spent {};

// Where the problem's evaluations go: the recording, or (for the check of a
// solver's options) a small bowl that counts its own budget.
struct evaluation {
  objeval_pagmo_record record = nullptr;
  objeval_recording* recording = nullptr;
  objeval_pagmo_improved improved = nullptr;
  std::size_t trial_budget = 0;  // the bowl's budget
  std::size_t trial_count = 0;
};

// A NaN is worse than every number to the algorithm (pagmo sorts by value
// in places where a NaN would break the order); the recording keeps it.
double ranked(float value) {
  return std::isnan(value) ? std::numeric_limits<double>::infinity() : static_cast<double>(value);
}

struct recorded_problem {
  evaluation* target = nullptr;
  pagmo::vector_double lower, upper;

  pagmo::vector_double fitness(const pagmo::vector_double& x) const {
    if (target->record == nullptr) {
      if (target->trial_count == target->trial_budget) throw budget_spent{};
      ++target->trial_count;
      double sum = 0.0;
      for (double xi : x) sum += (xi - 0.25) * (xi - 0.25);
      return {sum};
    }
    float value = 0.0f;
    int improved = 0;
    objeval_status status = target->record(target->recording, x.data(), OBJEVAL_FLOAT64,
                                           static_cast<ptrdiff_t>(sizeof(double)), &value, &improved);
    if (status == OBJEVAL_BUDGET_SPENT) throw budget_spent{};
    if (status != OBJEVAL_OK)
      throw std::runtime_error("the library refused the evaluation (status " + std::to_string(int(status)) + ")");
    if (improved && target->improved != nullptr)
      target->improved(target->recording->count - 1, value, target->recording->point);
    return {ranked(value)};
  }
  std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const { return {lower, upper}; }
  pagmo::thread_safety get_thread_safety() const { return pagmo::thread_safety::none; }
  std::string get_name() const { return "objeval recording"; }
};

// A solver's options, as the workbench passes them: "name=value" lines,
// numbers in the shortest text that reads back as the same double.
class options {
 public:
  explicit options(const char* text) {
    std::string all = text ? text : "";
    std::size_t at = 0;
    while (at < all.size()) {
      std::size_t end = all.find('\n', at);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      std::size_t equals = line.find('=');
      if (equals == std::string::npos) throw std::invalid_argument("an option without a value: " + line);
      given_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  double number(const std::string& name, double otherwise) {
    auto found = take(name);
    if (!found) return otherwise;
    char* end = nullptr;
    double value = std::strtod(found->c_str(), &end);
    if (end == found->c_str() || *end != '\0') throw std::invalid_argument("option " + name + " must be a number");
    return value;
  }
  unsigned whole(const std::string& name, unsigned otherwise) {
    auto found = take(name);
    if (!found) return otherwise;
    char* end = nullptr;
    unsigned long long value = std::strtoull(found->c_str(), &end, 10);
    if (end == found->c_str() || *end != '\0' || found->front() == '-' || value > UINT_MAX)
      throw std::invalid_argument("option " + name + " must be a whole number from 0 to " + std::to_string(UINT_MAX));
    return static_cast<unsigned>(value);
  }
  bool flag(const std::string& name, bool otherwise) {
    auto found = take(name);
    if (!found) return otherwise;
    if (*found == "true") return true;
    if (*found == "false") return false;
    throw std::invalid_argument("option " + name + " must be true or false");
  }
  std::string text(const std::string& name, const std::string& otherwise) {
    auto found = take(name);
    return found ? *found : otherwise;
  }
  // Every option given must have been read by the algorithm's maker.
  void all_read() const {
    if (!given_.empty()) throw std::invalid_argument("unknown option " + given_.begin()->first);
  }

 private:
  std::map<std::string, std::string> given_;
  std::unique_ptr<std::string> take(const std::string& name) {
    auto found = given_.find(name);
    if (found == given_.end()) return nullptr;
    auto value = std::make_unique<std::string>(found->second);
    given_.erase(found);
    return value;
  }
};

// The algorithm, with its options and seed. The generations are enough for
// the whole budget (each costs at least one evaluation): the budget, or the
// algorithm's own stopping test, ends the run, never the generation count.
// The tolerances' defaults are pagmo's; bounds are enforced by default for
// the two strategies that would otherwise sample outside the box (the
// recording would keep such points in it, unknown to the strategy).
pagmo::algorithm make_algorithm(const std::string& name, options& given, unsigned generations, unsigned seed) {
  pagmo::algorithm made;
  if (name == "sade") {
    made = pagmo::algorithm{pagmo::sade(generations, given.whole("variant", 2u), given.whole("variant_adptv", 1u),
                                        given.number("ftol", 1e-6), given.number("xtol", 1e-6), false, seed)};
  } else if (name == "de") {
    double F = given.number("F", 0.8), CR = given.number("CR", 0.9);
    made = pagmo::algorithm{pagmo::de(generations, F, CR, given.whole("variant", 2u), given.number("ftol", 1e-6),
                                      given.number("xtol", 1e-6), seed)};
  } else if (name == "de1220") {
    made = pagmo::algorithm{pagmo::de1220(generations, pagmo::de1220_statics<void>::allowed_variants,
                                          given.whole("variant_adptv", 1u), given.number("ftol", 1e-6),
                                          given.number("xtol", 1e-6), false, seed)};
  } else if (name == "xnes") {
    double eta_mu = given.number("eta_mu", -1), eta_sigma = given.number("eta_sigma", -1);
    double eta_b = given.number("eta_b", -1), sigma0 = given.number("sigma0", -1);
    double ftol = given.number("ftol", 1e-6), xtol = given.number("xtol", 1e-6);
    made = pagmo::algorithm{pagmo::xnes(generations, eta_mu, eta_sigma, eta_b, sigma0, ftol, xtol, false,
                                        given.flag("force_bounds", true), seed)};
  } else if (name == "cmaes") {
    double cc = given.number("cc", -1), cs = given.number("cs", -1), c1 = given.number("c1", -1);
    double cmu = given.number("cmu", -1), sigma0 = given.number("sigma0", 0.5);
    double ftol = given.number("ftol", 1e-6), xtol = given.number("xtol", 1e-6);
    made = pagmo::algorithm{pagmo::cmaes(generations, cc, cs, c1, cmu, sigma0, ftol, xtol, false,
                                         given.flag("force_bounds", true), seed)};
  } else if (name == "pso") {
    double omega = given.number("omega", 0.7298), eta1 = given.number("eta1", 2.05);
    double eta2 = given.number("eta2", 2.05), max_vel = given.number("max_vel", 0.5);
    unsigned variant = given.whole("variant", 5u), neighb_type = given.whole("neighb_type", 2u);
    made = pagmo::algorithm{pagmo::pso(generations, omega, eta1, eta2, max_vel, variant, neighb_type,
                                       given.whole("neighb_param", 4u), false, seed)};
  } else if (name == "sga") {
    double cr = given.number("cr", 0.9), eta_c = given.number("eta_c", 1.0), m = given.number("m", 0.02);
    double param_m = given.number("param_m", 1.0);
    unsigned param_s = given.whole("param_s", 2u);
    std::string crossover = given.text("crossover", "exponential"), mutation = given.text("mutation", "polynomial");
    made = pagmo::algorithm{pagmo::sga(generations, cr, eta_c, m, param_m, param_s, crossover, mutation,
                                       given.text("selection", "tournament"), seed)};
  } else if (name == "bee_colony") {
    made = pagmo::algorithm{pagmo::bee_colony(generations, given.whole("limit", 20u), seed)};
  } else {
    throw std::invalid_argument("pagmo's " + name + " is not an algorithm this runner carries out");
  }
  given.all_read();
  made.set_verbosity(0u);
  return made;
}

void say(char* message, std::size_t size, const std::string& text) {
  if (message != nullptr && size > 0) std::snprintf(message, size, "%s", text.c_str());
}

// The run: the first population is the start (with the value the workbench
// already recorded for it, so that it is not evaluated twice) and
// population - 1 points drawn uniformly in the box, then the algorithm's
// generations. 0: the algorithm stopped by its own test; 1: the budget is
// spent; 2: a failure, said in message.
int carry_out(const char* algorithm, const char* option_text, unsigned population, unsigned algorithm_seed,
              unsigned population_seed, std::size_t n, const double* lower, const double* upper,
              const double* start, float start_value, evaluation& target, std::size_t budget, char* message,
              std::size_t message_size) {
  try {
    options given(option_text);
    unsigned generations = budget > UINT_MAX ? UINT_MAX : static_cast<unsigned>(budget);
    pagmo::algorithm chosen = make_algorithm(algorithm, given, generations, algorithm_seed);
    recorded_problem udp{&target, pagmo::vector_double(lower, lower + n), pagmo::vector_double(upper, upper + n)};
    pagmo::problem problem{std::move(udp)};
    pagmo::population first{problem, 0u, population_seed};
    try {
      first.push_back(pagmo::vector_double(start, start + n), pagmo::vector_double{ranked(start_value)});
      pagmo::detail::random_engine_type engine(population_seed);
      for (unsigned i = 1; i < population; ++i) first.push_back(pagmo::random_decision_vector(problem, engine));
      chosen.evolve(first);
    } catch (const budget_spent&) {
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    say(message, message_size, error.what());
  } catch (...) {
    say(message, message_size, "an unknown failure");
  }
  return 2;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* objeval_pagmo_version() { return "pagmo " PAGMO_VERSION; }

__attribute__((visibility("default"))) int objeval_pagmo_run(
    const char* algorithm, const char* option_text, unsigned population, unsigned algorithm_seed,
    unsigned population_seed, std::size_t n, const double* lower, const double* upper, const double* start,
    float start_value, objeval_pagmo_record record, objeval_recording* recording, objeval_pagmo_improved improved, char* message,
    std::size_t message_size) {
  evaluation target;
  target.record = record;
  target.recording = recording;
  target.improved = improved;
  return carry_out(algorithm, option_text, population, algorithm_seed, population_seed, n, lower, upper, start,
                   start_value, target, recording->limit, message, message_size);
}

// The options tried on a bowl of two inputs for a few generations, so that
// what pagmo refuses (a population too small, a variant it lacks) is said
// when the campaign is read, not by every run. 0 where accepted; 2 and the
// reason in message where not.
__attribute__((visibility("default"))) int objeval_pagmo_check(const char* algorithm, const char* option_text,
                                                               unsigned population, char* message,
                                                               std::size_t message_size) {
  evaluation target;
  target.trial_budget = 6 * static_cast<std::size_t>(population) + 6;
  const double lower[2] = {0.0, 0.0}, upper[2] = {1.0, 1.0}, start[2] = {0.5, 0.5};
  int status = carry_out(algorithm, option_text, population, 1u, 2u, 2, lower, upper, start, 0.125f, target,
                         target.trial_budget, message, message_size);
  return status == 2 ? 2 : 0;
}
}
