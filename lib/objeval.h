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
  OBJEVAL_BUFFER_TOO_SMALL = 3, /* the text buffer cannot hold the value text */
  OBJEVAL_INVALID_ARGUMENT = 4, /* an argument out of its range (an unknown number type) */
  OBJEVAL_BUDGET_SPENT = 5      /* a recording holds its limit of evaluations (objeval_record) */
} objeval_status;

/* How the numbers of the points handed to objeval_evaluate_strided are stored. */
typedef enum objeval_number_type {
  OBJEVAL_FLOAT32 = 0, /* float */
  OBJEVAL_FLOAT64 = 1  /* double, rounded to the nearest float (ties to even) before use */
} objeval_number_type;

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

/* What each model says about itself. The texts are valid for the life of
 * the process; each accessor gives NULL for a NULL model. */

/* Its family: "transcendental", "quadratic", "gridpartition", "correlation",
 * "linear" or "blockcost". */
OBJEVAL_API const char* objeval_model_family(const objeval_model* model);

/* One line on what it computes. */
OBJEVAL_API const char* objeval_model_summary(const objeval_model* model);

/* What its inputs encode: "real", or "binary" for inputs that stand for 0/1
 * choices (the model is still evaluated at any real point). */
OBJEVAL_API const char* objeval_model_kind(const objeval_model* model);

/* Its box, the region of interest: N lower and N upper bounds (either
 * pointer may be NULL when not wanted), and one line on why it lies there. */
OBJEVAL_API objeval_status objeval_model_bounds(const objeval_model* model, float* lower, float* upper);
OBJEVAL_API const char* objeval_model_box_reason(const objeval_model* model);

/* Its standard start point, N numbers inside the box. */
OBJEVAL_API objeval_status objeval_model_start(const objeval_model* model, float* start);

typedef enum objeval_minimum_status {
  OBJEVAL_MINIMUM_UNKNOWN = 0,    /* not known (or a NULL model) */
  OBJEVAL_MINIMUM_EXACT = 1,      /* proven from the model: the lowest value over the box, or at its vertices */
  OBJEVAL_MINIMUM_BEST_KNOWN = 2, /* the best value any recorded run found */
  OBJEVAL_MINIMUM_CERTIFIED = 3   /* the minimum in real arithmetic proven to lie within bounds */
} objeval_minimum_status;

/* The minimum over the box where it is known: its value and a point (N
 * numbers) where the model gives exactly that value; value and point may be
 * NULL, and are left alone when the minimum is unknown.
 *
 * An exact minimum is the lowest value the model gives at any point of the
 * box, or, where objeval_model_minimum_at_vertices says so, at any vertex
 * of the box only: rounding can then make points between the vertices come
 * out below it, and the bounds (objeval_model_minimum_bounds) say how far.
 * A certified minimum is the model's value at its point, with bounds on the
 * minimum in real arithmetic. What holds at every point of the box, in one
 * number: objeval_model_minimum_floor. */
OBJEVAL_API objeval_minimum_status objeval_model_minimum(const objeval_model* model, float* value, float* point);

/* How the known minimum was obtained, or NULL when it is unknown. */
OBJEVAL_API const char* objeval_model_minimum_source(const objeval_model* model);

/* 1 when an exact minimum holds only at the vertices of the box, else 0
 * (also for a NULL model, or a minimum that is not exact). */
OBJEVAL_API int objeval_model_minimum_at_vertices(const objeval_model* model);

/* Proven bounds over the whole box, where the record holds them (always for
 * a certified minimum and for one exact at the vertices only; for an exact
 * one where its argument gives them; for a best_known one where a lower
 * bound is proven): the model's minimum over the box in real arithmetic
 * lies in [*lower, *upper], and at every point of the box the model's value
 * differs from its value in real arithmetic by at most *allowance; so no
 * point of the box gives less than *lower - *allowance. Returns 1 and sets
 * the three (each may be NULL) when the record holds bounds; returns 0 and
 * leaves them alone otherwise. */
OBJEVAL_API int objeval_model_minimum_bounds(const objeval_model* model, double* lower, double* upper,
                                             double* allowance);

/* The floor of the model's values over its box, where one is proven: no
 * point of the box gives less. It is the minimum's value where that is
 * exact over the whole box; otherwise, where the record holds bounds,
 * *lower - *allowance taken up to the first single-precision number at or
 * above it (every value is one). The lowest value over the box then lies
 * between the floor and the recorded value. Returns 1 and sets *floor (may
 * be NULL) where a floor is proven; returns 0 and leaves it alone
 * otherwise. */
OBJEVAL_API int objeval_model_minimum_floor(const objeval_model* model, float* floor);

/* The run that found a best_known minimum, or NULL where none is recorded. */
OBJEVAL_API const char* objeval_model_minimum_run(const objeval_model* model);

/* Evaluates one point of N single-precision numbers (point[0] is x1). */
OBJEVAL_API objeval_status objeval_evaluate(const objeval_model* model, const float* point, float* value);

/* Evaluates `count` points stored one after another (count * N numbers) and
 * writes one value per point into values. count may be 0. */
OBJEVAL_API objeval_status objeval_evaluate_batch(const objeval_model* model, const float* points, size_t count,
                                      float* values);

/* Evaluates `count` points laid out anywhere in memory: input i (0-based) of
 * point k is the number of the given type at byte address
 *   (const char*)points + k * point_stride + i * input_stride
 * (strides in bytes, either may be negative), so rows, columns and slices of
 * an array are read where they lie. A point is single precision: a double is
 * rounded to the nearest float first, so a double that is not a float gives
 * the value of that float, not of its own decimal text. One value per point
 * goes into values. count may be 0. */
OBJEVAL_API objeval_status objeval_evaluate_strided(const objeval_model* model, const void* points,
                                                    objeval_number_type type, size_t count,
                                                    ptrdiff_t point_stride, ptrdiff_t input_stride,
                                                    float* values);

/* Recording a run's evaluations, as the workbench stores them: each point
 * rounded once to single precision (a double to the nearest float, ties to
 * even) and kept in a box (a number not above the lower limit becomes the
 * limit, likewise at the upper one; a NaN stays NaN), evaluated, and
 * recorded: its value, a 16-byte hash of the point as evaluated (the first
 * 16 bytes of the SHA-256 of its N little-endian floats), and whether it
 * improves on every value before it. The caller owns every buffer: the
 * library allocates nothing and keeps no state besides the recording.
 * Little-endian processors only (as the stored bytes are). */
typedef struct objeval_recording {
  const objeval_model* model;
  const float* lower;          /* the box: N numbers each */
  const float* upper;
  size_t limit;                /* how many evaluations the buffers hold */
  float* values;               /* room for `limit` values, in order */
  unsigned char* point_hashes; /* room for 16 * `limit` bytes, in order */
  float* point;                /* N numbers: the last point evaluated, as evaluated */
  size_t count;                /* evaluations recorded so far; 0 to start */
  double best;                 /* the lowest value so far; set to +infinity to start */
} objeval_recording;

/* One evaluation of the point (N numbers of `type`, input_stride bytes
 * apart). *value gets its value, *improved 1 when it is the recording's
 * first or below every value before it (a NaN never is), else 0.
 * OBJEVAL_BUDGET_SPENT, and nothing evaluated, once `limit` are recorded. */
OBJEVAL_API objeval_status objeval_record(objeval_recording* recording, const void* point, objeval_number_type type,
                                          ptrdiff_t input_stride, float* value, int* improved);

/* Up to `count` evaluations, in order, as as many objeval_record calls
 * would make (laid out as for objeval_evaluate_strided), stopping at the
 * limit: *evaluated gets how many were made. Each improving one's index in
 * the batch goes into improved (room for `count`) and its point as
 * evaluated into improved_points (room for count * N numbers), in order;
 * *improved_count gets how many. */
OBJEVAL_API objeval_status objeval_record_batch(objeval_recording* recording, const void* points,
                                                objeval_number_type type, size_t count, ptrdiff_t point_stride,
                                                ptrdiff_t input_stride, size_t* evaluated, size_t* improved,
                                                float* improved_points, size_t* improved_count);

/* The point as objeval_record evaluates it: its n numbers of `type`
 * (input_stride bytes apart) rounded once to single precision and kept in
 * the box [lower, upper] (n numbers each), as the recording's comment says,
 * into kept (n numbers; it may not overlap the point). */
OBJEVAL_API objeval_status objeval_keep_in_box(const void* point, objeval_number_type type, ptrdiff_t input_stride,
                                               size_t n, const float* lower, const float* upper, float* kept);

/* The layout of objeval_recording in this library, for bindings that
 * declare the struct in a language of their own: *size gets its size in
 * bytes (if size is not NULL), offsets its fields' offsets in the order
 * declared (as many as room allows; offsets may be NULL). Returns how many
 * fields there are. */
OBJEVAL_API size_t objeval_recording_layout(size_t* size, size_t* offsets, size_t room);

/* The 16-byte hash of a point of n floats, as objeval_record keeps it. */
OBJEVAL_API void objeval_point_hash(const float* point, size_t n, unsigned char* hash);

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
