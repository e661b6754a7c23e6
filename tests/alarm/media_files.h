#pragma once

#include <string>

// Test sounds made by GStreamer itself: a sine tone of the given length, encoded by the
// given chain ("wavenc", "vorbisenc ! oggmux", ...). False when the chain cannot run.
bool MakeToneFile(const std::string& path, const std::string& encoder, int ms);

// Runs a gst-launch style description to its end; false on an error or after 30 s.
bool RunGstPipeline(const std::string& description);

// Whether an element of this name is installed.
bool HasGstElement(const char* name);
