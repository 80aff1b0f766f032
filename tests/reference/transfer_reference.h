// Plain models of the transfer encodings, one header per codec; this one brings
// them all, for the tests and the fuzzer that check the whole family.
#ifndef ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_
#define ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_

#include "hex_reference.h"
#include "quoted_printable_reference.h"
#include "url_reference.h"

#endif  // ZRV_TESTS_REFERENCE_TRANSFER_REFERENCE_H_
