#pragma once

// Fuzz targets only read bytes in memory: nothing may pile up message boxes or touch real files.
void SetUpQuietCore();

// Stops the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] void FuzzCheckFailed(const char* what);
