/* Machine-dependent JNI types for 64-bit Windows, for building beside a
 * JDK's own jni.h when no Windows JDK is at hand. LLP64: long is 32 bits
 * there, so jint is long and jint* is never an int*. */
#ifndef SWL_WIN32_JNI_MD_H
#define SWL_WIN32_JNI_MD_H

#ifndef _WIN64
#error "this jni_md.h is for 64-bit Windows"
#endif

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
