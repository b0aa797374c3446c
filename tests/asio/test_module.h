// A library that the registration test links, so that a module of a known file name is loaded.
#pragma once

#ifdef _WIN32
#ifdef SVX_TEST_MODULE_BUILD
#define SVX_TEST_MODULE_API __declspec(dllexport)
#else
#define SVX_TEST_MODULE_API __declspec(dllimport)
#endif
#else
#define SVX_TEST_MODULE_API __attribute__((visibility("default")))
#endif

SVX_TEST_MODULE_API int TestModuleMarker();
