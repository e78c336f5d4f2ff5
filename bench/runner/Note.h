#pragma once

#include <cstdarg>
#include <cstdio>

// A line of progress on standard error, where the runner says what each run measured.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
