#pragma once

// glibc 2.36 declares the pidfd calls without C linkage when compiled as C++.
extern "C" {
#include <sys/pidfd.h>
}
