# What a Windows build finds instead of the Linux packages: the JDK's jni.h
# from the build machine's JDK with the jni_md.h of src/platform/windows, and
# the cross-built static libcurl (CMAKE_FIND_ROOT_PATH, scripts/windows-deps.sh).
find_package(Java 11 REQUIRED COMPONENTS Development)
get_filename_component(swl_javac ${Java_JAVAC_EXECUTABLE} REALPATH)
get_filename_component(swl_jdk ${swl_javac} DIRECTORY)
get_filename_component(swl_jdk ${swl_jdk} DIRECTORY)
if(NOT EXISTS ${swl_jdk}/include/jni.h)
  message(FATAL_ERROR "no jni.h under ${swl_jdk}/include")
endif()
set(JNI_INCLUDE_DIRS ${swl_jdk}/include ${PROJECT_SOURCE_DIR}/src/platform/windows/include)

set(OPENSSL_USE_STATIC_LIBS ON)
find_package(CURL CONFIG REQUIRED)
# The subsystems link PkgConfig::CURL, as the Linux build names it.
add_library(PkgConfig::CURL INTERFACE IMPORTED)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)

# Windows 10 calls; a select set holds 64 sockets and one of news or wake.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX FD_SETSIZE=65)
