/* The floor a program is measured against: what any program of this kind
 * must do, written the plain C way. It opens the point file, reads N numbers
 * with "%f", writes one "%f" value to the value file and does nothing else.
 *
 *   bench-floor N
 *
 * N comes from the command line (a few dozen instructions) so that one
 * binary serves every model. The value is the sum of the numbers, so that the
 * reading cannot be left out. */
#include <stdio.h>

enum { max_inputs = 1024 };

int main(int argc, char** argv) {
  int n = 0;
  if (argc != 2) return 2;
  for (const char* p = argv[1]; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  if (n < 1 || n > max_inputs) return 2;

  float x[max_inputs];
  FILE* in = fopen("input.txt", "rt");
  if (in == NULL) return 1;
  for (int i = 0; i < n; ++i) {
    if (fscanf(in, "%f", &x[i]) != 1) return 1;
  }
  fclose(in);

  float sum = x[0];
  for (int i = 1; i < n; ++i) sum += x[i];

  FILE* out = fopen("output.txt", "wt");
  if (out == NULL) return 1;
  fprintf(out, "%f", (double)sum);
  return fclose(out) == 0 ? 0 : 1;
}
