#pragma once

// Included by exactly one translation unit per test program: its main().
//
// With glibc 2.34 and later, the leak checker of our compiler's sanitizer runtime
// follows stale dynamic-TLS entries of libraries that were loaded and unloaded again
// (Qt's plugins, the GL driver's modules), and its thread tracer dies with a
// segmentation fault at exit in a random fraction of runs. Not tracking
// __tls_get_addr keeps the leak check: static TLS and every stack are still scanned,
// and our own code is never loaded as a module with dynamic TLS.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
