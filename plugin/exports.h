// How a plugin library marks and calls its FFGL entry points on each platform.
#ifndef ZUB_PLUGIN_EXPORTS_H
#define ZUB_PLUGIN_EXPORTS_H

#ifdef _WIN32
#define ZUB_EXPORT __declspec(dllexport)
#define ZUB_CALL __stdcall
#else
#define ZUB_EXPORT __attribute__((visibility("default")))
#define ZUB_CALL
#endif

#endif
