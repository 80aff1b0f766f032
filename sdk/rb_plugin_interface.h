// The plug-in interface of the scripting host, as both sides of the boundary see it.
//
// The host hands the plug-in one resolver at load; every other host operation is
// an entry point that the plug-in asks the resolver for by name. This header names
// the records that cross the boundary, the encoding ids, and the C signature of
// every entry point the plug-in uses. The records keep the host's field order; a
// field that holds a pointer is pointer-sized, so the layout is the same on 32-bit
// and 64-bit builds apart from the pointer width.
#ifndef ZRV_SDK_RB_PLUGIN_INTERFACE_H_
#define ZRV_SDK_RB_PLUGIN_INTERFACE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Text-encoding ids carried by host strings (the platform's Core Foundation values).
// `EncodingNone` marks raw bytes that carry no text encoding.
enum {
  EncodingMacRoman = 0x00000000,
  EncodingUTF16 = 0x00000100,
  EncodingWindowsLatin1 = 0x00000500,
  EncodingASCII = 0x00000600,
  EncodingNone = 0x0000FFFF,
  EncodingUTF8 = 0x08000100,
  EncodingUTF32 = 0x0C000100,
};

// A reference-counted host string; a null pointer is the nil string. The plug-in
// reads `buffer` and `length` directly: the content starts at buffer + 1 and is
// followed by one zero byte. Everything else goes through host entries.
typedef struct REALstringStruct {
  int32_t refCount;
  char* buffer;
  uint32_t encoding;
  int32_t length;
} REALstringStruct;

// A private copy of a string's text in a requested encoding, handed out by
// "PluginGetStringData" and given back to "PluginDisposeStringData". The data is
// followed by at least one zero byte. `hostReserved` belongs to the host.
typedef struct REALstringData {
  const void* data;
  int32_t length;
  uint32_t encoding;
  void* hostReserved;
} REALstringData;

// A host object (the plug-in uses them only as exception objects).
typedef struct REALobjectStruct REALobjectStruct;

// One row of the plug-in's function table. `function` serves the declaration,
// `setterFunction` is unused by global functions, `declaration` is the text in the
// host language's syntax ("Name(a as string, n as integer=4) as string").
typedef struct REALmethodDefinition {
  void (*function)(void);
  void (*setterFunction)(void);
  const char* declaration;
  uint32_t mFlags;
} REALmethodDefinition;

#ifdef __cplusplus
#define ZRV_SDK_LAYOUT(condition, what) static_assert(condition, what)
#else
#define ZRV_SDK_LAYOUT(condition, what) _Static_assert(condition, what)
#endif
// On a 32-bit target the records are the host's own, field for field: four 32-bit
// fields to a table row and to a string, whose byte length is the fourth.
#if UINTPTR_MAX == 0xFFFFFFFFu
ZRV_SDK_LAYOUT(sizeof(REALmethodDefinition) == 16, "a table row is four 32-bit fields");
ZRV_SDK_LAYOUT(offsetof(REALmethodDefinition, setterFunction) == 4 &&
                   offsetof(REALmethodDefinition, declaration) == 8 &&
                   offsetof(REALmethodDefinition, mFlags) == 12,
               "function, setter, declaration, flags, 32 bits each");
ZRV_SDK_LAYOUT(sizeof(REALstringStruct) == 16, "a string record is four 32-bit fields");
ZRV_SDK_LAYOUT(offsetof(REALstringStruct, buffer) == 4 && offsetof(REALstringStruct, length) == 12,
               "the buffer pointer is the second 32-bit field, the byte length the fourth");
ZRV_SDK_LAYOUT(offsetof(REALstringData, length) == 4 && offsetof(REALstringData, encoding) == 8,
               "a data copy is pointer, byte length, encoding, 32 bits each");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// On a 64-bit target (x86-64 and 64-bit ARM alike) a row's three pointers are 64
// bits each and its flags 32, padded to the pointers' alignment.
ZRV_SDK_LAYOUT(sizeof(void (*)(void)) == 8 && sizeof(REALmethodDefinition) == 32,
               "a table row is three 64-bit pointers and the flags");
ZRV_SDK_LAYOUT(offsetof(REALmethodDefinition, setterFunction) == 8 &&
                   offsetof(REALmethodDefinition, declaration) == 16 &&
                   offsetof(REALmethodDefinition, mFlags) == 24,
               "function, setter, declaration, 64 bits each, then the flags");
#endif
#undef ZRV_SDK_LAYOUT

// Maps the NUL-terminated name of a host entry point to its address, or null.
typedef void* (*ResolverProc)(const char* entryName);

// The plug-in's single export.
typedef void (*REALPluginMainProc)(ResolverProc resolver);

// Signatures of the host entry points, under the names the resolver knows them by.
typedef void (*RegisterPluginVersionProc)(int32_t version);            // "RegisterPluginVersion"
typedef double (*REALGetRBVersionProc)(void);                          // "REALGetRBVersion"
typedef void (*PluginRegisterMethodProc)(REALmethodDefinition* row);   // "PluginRegisterMethod"
// "REALBuildString": a new string (one reference for the caller) holding a copy.
typedef REALstringStruct* (*REALBuildStringProc)(const char* bytes, int32_t length);
typedef void (*REALSetStringEncodingProc)(REALstringStruct* s, uint32_t encoding);
typedef uint32_t (*REALGetStringEncodingProc)(REALstringStruct* s);
// "REALConvertString": a new string (one reference for the caller), or null.
typedef REALstringStruct* (*REALConvertStringProc)(REALstringStruct* s, uint32_t encoding);
typedef void (*REALLockStringProc)(REALstringStruct* s);    // "REALLockString": adds a reference
typedef void (*REALUnlockStringProc)(REALstringStruct* s);  // "REALUnlockString": drops one
// "PluginGetStringData": fills `out` with a private copy; true on success.
typedef bool (*PluginGetStringDataProc)(REALstringStruct* s, uint32_t encoding,
                                        REALstringData* out);
typedef void (*PluginDisposeStringDataProc)(REALstringData* data);
// "PluginNewInstance": a new object of the named class (one reference), or null.
typedef REALobjectStruct* (*PluginNewInstanceProc)(const char* className);
// "REALSetPropValueString": true when the object has the property and it was set.
typedef bool (*REALSetPropValueStringProc)(REALobjectStruct* object, const char* property,
                                           REALstringStruct* value);
// "RuntimeRaiseException": takes the object's reference and leaves it pending.
typedef void (*RuntimeRaiseExceptionProc)(REALobjectStruct* exception);
// "StringGetCString": the string's bytes, followed by a zero byte.
typedef const char* (*StringGetCStringProc)(REALstringStruct* s);
// "REALLoadGlobalMethod": the address of a host global method by its declaration.
typedef void* (*REALLoadGlobalMethodProc)(const char* module, const char* declaration);
// The host's "LenB( s as string ) as integer".
typedef int32_t (*LenBProc)(REALstringStruct* s);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // ZRV_SDK_RB_PLUGIN_INTERFACE_H_
