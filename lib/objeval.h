/* The suite's models in-process: the same values, bit for bit, as the
 * programs write to their value files, without a process per point.
 *
 * Usable from C and C++. Every function is thread-safe (there is no state)
 * and none of them allocates, prints or exits: a misuse is reported through
 * the returned status. */
#ifndef OBJEVAL_H
#define OBJEVAL_H

#include <stddef.h>

#if defined(__GNUC__)
#define OBJEVAL_API __attribute__((visibility("default")))
#else
#define OBJEVAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum objeval_status {
  OBJEVAL_OK = 0,
  OBJEVAL_UNKNOWN_MODEL = 1, /* no model of that name or index */
  OBJEVAL_NULL_POINTER = 2,  /* a required pointer argument was NULL */
  OBJEVAL_BUFFER_TOO_SMALL = 3 /* the text buffer cannot hold the value text */
} objeval_status;

/* A model of the suite; obtained from objeval_model_at or objeval_find_model
 * and valid for the life of the process. */
typedef struct objeval_model objeval_model;

/* Room for any value text, terminating zero included. */
#define OBJEVAL_VALUE_TEXT_SIZE 64

/* A short English description of a status, never NULL. */
OBJEVAL_API const char* objeval_status_text(objeval_status status);

/* The library's version, "MAJOR.MINOR.PATCH". */
OBJEVAL_API const char* objeval_version(void);

/* How many models there are; they are numbered 0 .. count-1 in name order. */
OBJEVAL_API size_t objeval_model_count(void);

/* The model with that number, or NULL past the end. */
OBJEVAL_API const objeval_model* objeval_model_at(size_t index);

/* Looks a model up by its program name ("plovane"); *model is set to NULL
 * when the status is not OBJEVAL_OK. */
OBJEVAL_API objeval_status objeval_find_model(const char* name, const objeval_model** model);

/* The model's program name, or NULL for a NULL model. */
OBJEVAL_API const char* objeval_model_name(const objeval_model* model);

/* The model's input count N, or 0 for a NULL model. */
OBJEVAL_API size_t objeval_model_inputs(const objeval_model* model);

/* Evaluates one point of N single-precision numbers (point[0] is x1). */
OBJEVAL_API objeval_status objeval_evaluate(const objeval_model* model, const float* point, float* value);

/* Evaluates `count` points stored one after another (count * N numbers) and
 * writes one value per point into values. count may be 0. */
OBJEVAL_API objeval_status objeval_evaluate_batch(const objeval_model* model, const float* points, size_t count,
                                      float* values);

/* The value's text exactly as a program writes it to its value file ("%f" of
 * the value widened to double: "1.040133", "-0.000000", "inf", "nan").
 * `size` is the room in text, terminating zero included;
 * OBJEVAL_VALUE_TEXT_SIZE always suffices. *length (if not NULL) gets the
 * text's length. */
OBJEVAL_API objeval_status objeval_value_text(float value, char* text, size_t size, size_t* length);

#ifdef __cplusplus
}
#endif

#endif /* OBJEVAL_H */
