// Declared with the rest of the converter interface.
#include <unicode/ucnv.h>
