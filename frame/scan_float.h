// Reading one number the way the C library's "%f" conversion of scanf does,
// character for character, but without the stdio machinery around it.
//
// The conversion decides two things: which characters make up the number
// (and so where the next number starts), and the float it stores. Both must
// match "%f" exactly: the extent follows the same rules as the C library's
// scanner (including its quirks, such as "1e" being read as 1 with the "e"
// consumed, and "0x" alone failing), and the value is the correctly rounded
// float of that text, which is what the library's strtof gives. A fast path
// computes the common short decimals directly; everything else (long digit
// strings, extreme exponents, hexadecimal, inf and nan) goes to strtof.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace frame {

inline constexpr int end_of_input = -1;

// A number's text as the scanner collects it. Short numbers stay in the
// fixed buffer; a longer one (a number of a million digits) spills to the heap.
class number_text {
 public:
  number_text() = default;
  number_text(const number_text&) = delete;
  number_text& operator=(const number_text&) = delete;
  ~number_text() {
    if (data_ != small_) std::free(data_);
  }

  bool add(int c) {
    if (size_ + 1 == capacity_ && !grow()) return false;
    data_[size_++] = static_cast<char>(c);
    return true;
  }
  std::size_t size() const { return size_; }
  // The text with a terminating zero.
  const char* c_str() {
    data_[size_] = '\0';
    return data_;
  }

 private:
  bool grow() {
    const std::size_t capacity = capacity_ * 2;
    char* data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) return false;
    std::memcpy(data, data_, size_);
    if (data_ != small_) std::free(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  char small_[128];
  char* data_ = small_;
  std::size_t size_ = 0;
  std::size_t capacity_ = sizeof small_;
};

// The float nearest to a decimal number's text, ties to even, exactly as
// strtof gives it; `text` is what the scanner collected. Returns false when
// strtof would convert no character at all.
bool convert_number(number_text& text, float* value);

// The quick path for the common case, working on the characters in memory
// from `begin` to `end`: white space, then a plain decimal
// ("[sign] digits [. digits] [e [sign] digits]") followed by white space, of
// a value the quick conversion can decide. On success stores the value and
// returns the end of the number; otherwise returns nullptr and the caller
// takes the general path from `begin`, which gives the same result whenever
// this one succeeds.
const char* scan_plain_decimal(const char* begin, const char* end, float* value);

inline bool is_c_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_hex_digit(int c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// One "%f" conversion from `in`, which offers get() (the next character or
// end_of_input), unget() (give back the character get() just returned), and
// the characters it holds in memory: cursor() to limit(), with skip_to() to
// take them up to a point. Returns false where the conversion would fail;
// what it has consumed then no longer matters, since a failed conversion
// ends the reading of a point.
template <class Source>
bool scan_float(Source& in, float* value) {
  if (const char* after = scan_plain_decimal(in.cursor(), in.limit(), value)) {
    in.skip_to(after);
    return true;
  }
  int c = in.get();
  while (is_c_space(c)) c = in.get();
  if (c == end_of_input) return false;

  number_text text;
  std::size_t sign_length = 0;
  if (c == '-' || c == '+') {
    text.add(c);
    sign_length = 1;
    c = in.get();
    if (c == end_of_input) return false;
  }

  // "nan", "inf" and "infinity", in any case. Once "infi" is seen the whole
  // word must follow.
  const auto expect_word = [&](const char* rest) {
    for (; *rest != '\0'; ++rest) {
      c = in.get();
      if (lower(c) != *rest) return false;
      text.add(c);
    }
    return true;
  };
  if (lower(c) == 'n') {
    text.add(c);
    if (!expect_word("an")) return false;
    return convert_number(text, value);
  }
  if (lower(c) == 'i') {
    text.add(c);
    if (!expect_word("nf")) return false;
    c = in.get();
    if (lower(c) == 'i') {
      text.add(c);
      if (!expect_word("nity")) return false;
    } else if (c != end_of_input) {
      in.unget();
    }
    return convert_number(text, value);
  }

  bool hex = false;
  int exponent_char = 'e';
  bool got_digit = false, got_dot = false, got_exponent = false;
  if (c == '0') {
    text.add(c);
    c = in.get();
    if (lower(c) == 'x') {
      text.add(c);
      hex = true;
      exponent_char = 'p';
      c = in.get();
    } else {
      got_digit = true;  // the leading zero counts: "0e5" is a number
    }
  }

  int previous = 0;  // the last character taken, for the exponent's sign
  while (true) {
    if (is_digit(c) || (hex && !got_exponent && is_hex_digit(c))) {
      got_digit = true;
    } else if (got_exponent && lower(previous) == exponent_char && (c == '-' || c == '+')) {
      // a sign right after the exponent letter
    } else if (got_digit && !got_exponent && lower(c) == exponent_char) {
      got_exponent = got_dot = true;
    } else if (!got_dot && c == '.') {
      got_dot = true;
    } else {
      if (c != end_of_input) in.unget();
      break;
    }
    if (!text.add(c)) return false;
    previous = c;
    c = in.get();
    if (c == end_of_input) break;
  }
  if (text.size() == sign_length || (hex && text.size() == 2 + sign_length)) return false;
  return convert_number(text, value);
}

// A text in memory as a source of characters.
struct text_source {
  const char* next;
  const char* end;
  int get() { return next < end ? static_cast<unsigned char>(*next++) : end_of_input; }
  void unget() { --next; }
  const char* cursor() const { return next; }
  const char* limit() const { return end; }
  void skip_to(const char* position) { next = position; }
};

}  // namespace frame
