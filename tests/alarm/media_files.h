#pragma once

#include <string>

// Test sounds made by GStreamer itself: a sine tone of the given length, encoded by the
// given chain ("wavenc", "vorbisenc ! oggmux", ...). False when the chain cannot run.
bool MakeToneFile(const std::string& path, const std::string& encoder, int ms);

// Runs a gst-launch style description to its end; false on an error or after timeoutSeconds.
// The benchmarks use it too.
bool RunGstPipeline(const std::string& description, int timeoutSeconds = 30);

// Whether an element of this name is installed.
bool HasGstElement(const char* name);
