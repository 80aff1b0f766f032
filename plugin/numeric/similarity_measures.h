// Similarity as users configure it: a Jaro–Winkler similarity with a chosen prefix
// weight, the plain count of edits with or without swaps, and that count divided
// by the longer length.
//
// All three compare code points: the text of each argument as the table's
// measures read it (ArgumentUnits), with each surrogate pair joined into the one
// code point it stands for, so a character outside the Basic Multilingual Plane
// counts once, as Python's str and rapidfuzz over code points count it. A lone
// surrogate stays a unit of its own. Units are compared for equality only (no case
// folding, no normalisation); nil reads as the empty string. Nothing raises and no
// state is kept between calls; working memory grows with the strings' lengths,
// never with their product.
#ifndef ZRV_PLUGIN_NUMERIC_SIMILARITY_MEASURES_H_
#define ZRV_PLUGIN_NUMERIC_SIMILARITY_MEASURES_H_

#include <cstdint>

#include "rb_plugin_interface.h"

// JaroWinklerSimilarityZRV(a, b, prefixWeight)
// "JaroWinklerSimilarityZRV(a as string, b as string, prefixWeight as double) as double":
// the Jaro–Winkler similarity, 1.0 for equal strings (two empty ones included),
// 0.0 when one is empty or nothing matches. Each code point of `b`, in order, takes
// the lowest-placed free equal code point of `a` within max(la, lb) / 2 - 1 places
// of its own (0 for strings of up to 3); t is the number of places where the
// matched code points of `a` and `b`, each in order, differ, and
// jaro = (m / la + m / lb + (m - t / 2) / m) / 3 with t / 2 rounded down. Above 0.7
// it earns jaro + p · w · (1 - jaro), p the common prefix up to 4 code points, w
// `prefixWeight` clamped to 0 … 0.25 (nan gives the usual 0.1). The same number,
// bit for bit, as rapidfuzz's jaro_winkler_similarity(a, b, w). 0.0 when memory is
// short.
// Example: MARTHA and MARHTA with 0.1 give 0.9611111111111111.
double JaroWinklerSimilarityZRV(REALstringStruct* a, REALstringStruct* b, double prefixWeight);

// EditDistanceZRV(a, b, transpositions)
// "EditDistanceZRV(a as string, b as string, transpositions as boolean) as integer":
// the fewest insertions, deletions and substitutions of code points that turn `a`
// into `b` (the Levenshtein distance); with `transpositions`, swaps of two adjacent
// code points count as one edit too, and no code point is edited after a swap (the
// optimal string alignment distance: ca and abc are 3 apart). 0 when memory is
// short, which no input of the table's size limits reaches in practice.
// Example: kitten and sitting give 3; abcd and abdc give 2, or 1 with swaps.
int32_t EditDistanceZRV(REALstringStruct* a, REALstringStruct* b, uint8_t transpositions);

// NormalizedEditDistanceZRV(a, b, transpositions)
// "NormalizedEditDistanceZRV(a as string, b as string, transpositions as boolean) as double":
// EditDistanceZRV over the longer string's length in code points, 0.0 … 1.0; 0.0
// for two empty strings (and when memory is short). As rapidfuzz's
// levenshtein_normalized_distance and osa_normalized_distance.
// Example: kitten and sitting give 3 / 7 = 0.42857142857142855.
double NormalizedEditDistanceZRV(REALstringStruct* a, REALstringStruct* b, uint8_t transpositions);

#endif  // ZRV_PLUGIN_NUMERIC_SIMILARITY_MEASURES_H_
