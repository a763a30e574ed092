// objeval-certify: proves, from the models themselves, the minimum over the
// box of every model whose record says how it can be proven, and keeps
// models/minima.tsv in step with it. The arguments are in tools/certify/.
//
//   objeval-certify                 prints the proven rows
//   objeval-certify --check FILE    exit 1 unless FILE's proven rows are exactly these
//   objeval-certify --write FILE    replaces FILE's proven rows, keeping the rest
//   objeval-certify --record-best FILE < ROWS
//                                   adds best_known rows to FILE or lowers its own
//
// It is the one writer of the minima file: objeval-bench record-best hands
// it the best_known rows it finds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/value_text.h"
#include "models/registry.h"
#include "objeval.h"
#include "tools/certify/certificate.h"
#include "tools/cli.h"

namespace {

constexpr char tool[] = "objeval-certify";

constexpr char usage[] =
    "usage: objeval-certify [--check FILE | --write FILE | --record-best FILE]\n"
    "\n"
    "Proves the minimum over the box of every model whose record says how it\n"
    "can be proven, and prints one row per model in the form of\n"
    "models/minima.tsv: exact rows (the lowest value the model gives, over\n"
    "the box or, with at=vertices, over its vertices only) and certified rows\n"
    "(the model's value at a point). Where only the vertices are proven, and\n"
    "for certified rows, the row says what holds over the whole box: the real\n"
    "minimum lies within lower= and upper=, and the model's value is within\n"
    "allowance= of its real value at every point, so that no point gives\n"
    "less than lower - allowance. The arguments: each input at its better\n"
    "bound (linear and monotone models), each part at its best float\n"
    "(separable models), every vertex tried (sums of monomials), dynamic\n"
    "programming over the vertices (sums of pair terms), the real minimum at\n"
    "a vertex and one monotone rounding (plovane), the optimality conditions\n"
    "in exact arithmetic (a convex form); the rounding of a sum bounded term\n"
    "by term.\n"
    "\n"
    "  --check FILE   compare FILE with the computed rows\n"
    "  --write FILE   replace FILE's exact and certified rows with the computed\n"
    "                 ones, keeping its comments and best_known rows\n"
    "  --record-best FILE\n"
    "                 read best_known rows (as objeval-bench record-best prints\n"
    "                 them) from standard input, and add each to FILE (made\n"
    "                 where missing) where its name sorts, or put it in place of\n"
    "                 FILE's best_known row of that model where its value is\n"
    "                 lower (keeping the row's lower=, upper= and allowance=);\n"
    "                 comments and every other row stay as they are, and an\n"
    "                 exact or certified row is never touched. Prints what it\n"
    "                 did, a line per row. Proves nothing.\n"
    "  -h, --help     print this text\n"
    "  --version      print the version\n"
    "\n"
    "Exit status:\n"
    "  0  done (and, with --check, FILE agrees)\n"
    "  1  FILE disagrees or cannot be read or written, a certification failed,\n"
    "     a row read is not a best_known row, or standard output cannot be\n"
    "     written\n"
    "  2  usage error\n";

std::string number_text(float x) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

std::string point_text(const std::vector<float>& point) {
  std::string text;
  for (float x : point) {
    if (!text.empty()) text += ' ';
    text += number_text(x);
  }
  return text;
}

// Numbers go into the file as hexadecimal floats: each reads back as exactly
// this number, whatever parses it.
std::string hex_text(double x) {
  char hex[48];
  std::snprintf(hex, sizeof hex, "%a", x);
  return hex;
}

std::string row_of(const models::model_entry& model, const certify::certificate& c) {
  char text[frame::value_text_size];
  const std::size_t length = frame::format_value(c.value, text);
  std::string row = std::string(model.name) + (c.exact ? "\texact\t" : "\tcertified\t") + hex_text(c.value) + "\t" +
                    std::string(text, length) + "\t" + point_text(c.point) + "\t" + c.source;
  if (c.at_vertices) row += "\tat=vertices";
  if (c.bounded) {
    row += "\tlower=" + hex_text(c.lower) + "\tupper=" + hex_text(c.upper) + "\tallowance=" + hex_text(c.allowance);
  }
  return row;
}

// The computed rows, model by model; false if a certification failed.
bool certify_all(std::map<std::string, std::string>* rows) {
  bool ok = true;
  for (const models::model_entry& model : models::registry()) {
    certify::certificate c;
    switch (model.about->minimum) {
      case models::certification::none:
        continue;
      case models::certification::best_vertex:
        c = certify::best_vertex(model);
        break;
      case models::certification::monomial_sum:
        c = certify::monomial_sum_minimum(model);
        break;
      case models::certification::bilinear_in_double:
        c = certify::bilinear_in_double_minimum(model);
        break;
      case models::certification::monotone:
        c = certify::monotone_vertex(model);
        break;
      case models::certification::separable:
        c = certify::separable_minimum(model);
        break;
      case models::certification::pair_terms:
        c = certify::pair_terms_minimum(model);
        break;
      case models::certification::squared_group_totals:
        c = certify::squared_group_totals_minimum(model);
        break;
    }
    if (c.problem.empty() && c.source.find(';') != std::string::npos) {
      c.problem = "its source holds a semicolon, which models/minima.tsv cannot (the build reads it as lists)";
    }
    if (!c.problem.empty()) {
      std::fprintf(stderr, "%s: %s: cannot certify the minimum: %s\n", tool, model.name, c.problem.c_str());
      ok = false;
      continue;
    }
    (*rows)[model.name] = row_of(model, c);
  }
  return ok;
}

// ---------------------------------------------------------- the minima file

// The file's lines, without their ends (a line ends at \n, \r\n or \r);
// a missing file has none, where `missing_is_empty`.
bool read_lines(const std::string& path, std::vector<std::string>* lines, bool missing_is_empty = false) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return missing_is_empty && errno == ENOENT;
  std::string text;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  if (!read) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines->push_back(text.substr(start));
      break;
    }
    lines->push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return true;
}

// Replaces the file at path with these lines, whole or not at all: written
// under a temporary name beside it, then renamed over it, so that no reader
// (the build among them) meets half a file. The file keeps the mode of the
// one it replaces; a new one gets the mode the umask leaves of 0666.
bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string temporary = folder + "." + name.substr(0, 40) + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  mode_t mode = 0;
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int why = errno;  // what the caller reports, not what the clean-up leaves
    ::unlink(temporary.c_str());
    errno = why;
  }
  return ok;
}

// The index-th tab-separated field of a row (from 0), empty past its end.
std::string field(const std::string& line, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = line.find('\t', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return line.substr(start, line.find('\t', start) - start);
}

// Compares FILE with the computed rows: every exact or certified row must
// be computed exactly so, every computed row must be there, and a
// best_known row only stands for a model that cannot be proven.
int check(const std::string& path, const std::map<std::string, std::string>& computed) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, tools::shown(path).c_str());
    return tools::exit_failed;
  }
  std::map<std::string, std::string> seen;
  int status = tools::exit_ok;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = field(line, 0);
    const std::string kind = field(line, 1);
    if (kind == "best_known") {
      if (computed.count(name) != 0) {
        std::fprintf(stderr, "%s: %s: a best_known row for a model whose minimum is proven\n", tool,
                     tools::shown(name).c_str());
        status = tools::exit_failed;
      }
      continue;
    }
    seen[name] = line;
    const auto expected = computed.find(name);
    if (expected == computed.end()) {
      std::fprintf(stderr, "%s: %s: a%s %s row, but the model's minimum cannot be proven\n", tool,
                   tools::shown(name).c_str(), kind == "exact" ? "n" : "", tools::shown(kind).c_str());
      status = tools::exit_failed;
    } else if (expected->second != line) {
      // Points run to hundreds of numbers: show the fields that differ.
      for (std::size_t i = 0; i < 16; ++i) {
        const std::string have = field(line, i), want = field(expected->second, i);
        if (have == want) continue;
        std::fprintf(stderr, "%s: %s: field %zu: the file says\n  %s\nbut the model gives\n  %s\n", tool,
                     name.c_str(), i + 1, tools::shown(have, 400).c_str(), tools::shown(want, 400).c_str());
      }
      status = tools::exit_failed;
    }
  }
  for (const auto& [name, row] : computed) {
    if (seen.count(name) == 0) {
      std::fprintf(stderr, "%s: %s: missing from %s; the model gives\n  %s\n", tool, name.c_str(),
                   tools::shown(path).c_str(), tools::shown(row, 400).c_str());
      status = tools::exit_failed;
    }
  }
  return status;
}

int write(const std::string& path, const std::map<std::string, std::string>& computed) {
  std::vector<std::string> lines;
  if (!read_lines(path, &lines)) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, tools::shown(path).c_str());
    return tools::exit_failed;
  }
  // Comments first, then every row in name order.
  std::map<std::string, std::string> rows = computed;
  std::vector<std::string> written;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') {
      written.push_back(line);
    } else if (field(line, 1) == "best_known" && computed.count(field(line, 0)) == 0) {
      rows[field(line, 0)] = line;
    }
  }
  for (const auto& [name, row] : rows) written.push_back(row);
  if (!write_lines(path, written)) {
    std::fprintf(stderr, "%s: cannot write %s\n", tool, tools::shown(path).c_str());
    return tools::exit_failed;
  }
  return tools::exit_ok;
}

// A row's value (its third field, C's %a of a double); false where it reads as none.
bool value_of(const std::string& line, double* value) {
  const std::string text = field(line, 2);
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

bool is_row(const std::string& line) { return !line.empty() && line[0] != '#'; }

// The best_known rows objeval-bench record-best offers, read from standard
// input and checked: seven fields (model, best_known, value, value text,
// point, source, run=), a model of the suite, a value, and no semicolon
// (the build reads the file as lists); false, saying why, otherwise.
bool read_offered(std::map<std::string, std::string>* offered) {
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string row = input.substr(start, end - start);
    start = end + 1;
    if (row.empty()) continue;
    double value = 0;
    const char* problem = nullptr;
    if (std::count(row.begin(), row.end(), '\t') != 6 || field(row, 1) != "best_known") {
      problem = "is not a best_known row of seven fields";
    } else if (models::find_model(field(row, 0).c_str()) == nullptr) {
      problem = "names no model of the suite";
    } else if (!value_of(row, &value)) {
      problem = "holds no value";
    } else if (row.find(';') != std::string::npos) {
      problem = "holds a semicolon, which the minima file cannot (the build reads it as lists)";
    } else if (!offered->emplace(field(row, 0), row).second) {
      problem = "is the second row offered for its model";
    }
    if (problem != nullptr) {
      std::fprintf(stderr, "%s: the row offered %s: %s\n", tool, problem, tools::shown(row, 400).c_str());
      return false;
    }
  }
  return true;
}

// Adds the offered rows to FILE, or lowers its best_known rows, in name
// order: a model without a row gets the offered one before the first row
// of a later name (or after the last row); a best_known row whose value the
// offered one is below becomes the offered row with the bounds it had
// (a lower bound proven for the model stays true whatever run lowers its
// best value); any other row stays. Written only where something changed.
int record_best(const std::string& path) {
  std::map<std::string, std::string> offered;
  if (!read_offered(&offered)) return tools::exit_failed;
  std::vector<std::string> lines;
  if (!read_lines(path, &lines, true)) {
    std::fprintf(stderr, "%s: cannot read %s\n", tool, tools::shown(path).c_str());
    return tools::exit_failed;
  }
  std::vector<std::string> changes;
  bool changed = false;
  for (const auto& [name, row] : offered) {
    const auto ours = [&name = name](const std::string& line) { return is_row(line) && field(line, 0) == name; };
    const auto later = [&name = name](const std::string& line) { return is_row(line) && field(line, 0) > name; };
    const auto at = std::find_if(lines.begin(), lines.end(), ours);
    const std::string text = field(row, 3);
    if (at == lines.end()) {
      auto position = std::find_if(lines.begin(), lines.end(), later);
      if (position == lines.end()) {
        const auto last = std::find_if(lines.rbegin(), lines.rend(), is_row);
        position = last == lines.rend() ? lines.end() : last.base();
      }
      lines.insert(position, row);
      changes.push_back("added " + row);
      changed = true;
      continue;
    }
    const std::size_t fields = static_cast<std::size_t>(std::count(at->begin(), at->end(), '\t')) + 1;
    const std::string its_text = fields > 3 ? field(*at, 3) : field(*at, 2);
    double value = 0, its_value = 0;
    value_of(row, &value);
    if (fields < 3 || field(*at, 1) != "best_known") {
      changes.push_back("kept " + name + ": its row is " + (fields > 1 ? field(*at, 1) : "unreadable"));
    } else if (!value_of(*at, &its_value)) {
      changes.push_back("kept " + name + ": its row holds no value");
    } else if (value < its_value) {
      changes.push_back("lowered " + name + " from " + its_text + " to " + text);
      std::string lowered = row;
      for (std::size_t i = 6; i < fields; ++i) {
        const std::string kept = field(*at, i);
        if (kept.rfind("lower=", 0) == 0 || kept.rfind("upper=", 0) == 0 || kept.rfind("allowance=", 0) == 0) {
          lowered += "\t" + kept;
        }
      }
      *at = lowered;
      changed = true;
    } else {
      changes.push_back("kept " + name + ": " + text + " is not below its row's " + its_text);
    }
  }
  if (changed && !write_lines(path, lines)) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, tools::shown(path).c_str(), std::strerror(errno));
    return tools::exit_failed;
  }
  for (const std::string& change : changes) tools::print("%s\n", change.c_str());
  return tools::output_written(tool) ? tools::exit_ok : tools::exit_failed;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry 'objeval-certify --help'.\n", tool, message.c_str());
  return tools::exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view action;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      tools::put(usage);
      return tools::output_written(tool) ? tools::exit_ok : tools::exit_failed;
    }
    if (arg == "--version") {
      tools::print("%s %s\n", tool, objeval_version());
      return tools::output_written(tool) ? tools::exit_ok : tools::exit_failed;
    }
    if ((arg == "--check" || arg == "--write" || arg == "--record-best") && action.empty()) {
      if (i + 1 == argc) return usage_error(std::string(arg) + " needs a file");
      action = arg;
      path = argv[++i];
      continue;
    }
    return usage_error("unknown argument '" + tools::shown(arg) + "'");
  }
  if (action == "--record-best") return record_best(path);
  std::map<std::string, std::string> computed;
  if (!certify_all(&computed)) return tools::exit_failed;
  if (action == "--check") return check(path, computed);
  if (action == "--write") return write(path, computed);
  for (const auto& [name, row] : computed) tools::print("%s\n", row.c_str());
  return tools::output_written(tool) ? tools::exit_ok : tools::exit_failed;
}
