/* The machine-dependent JNI types and linkage for 64-bit Windows, found
 * beside the JDK's jni.h when the library is built for Windows. jint is a
 * 32-bit long there (LLP64), so a jint* is never an int*. The JVM stand-in
 * of the Windows tests is built with this same file. */
#ifndef SWL_WIN32_JNI_MD_H
#define SWL_WIN32_JNI_MD_H

#ifndef _WIN64
#error "this jni_md.h is for 64-bit Windows"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
