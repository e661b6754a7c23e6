/*
 * Runs GStreamer pipelines written as text and reduces their outcome to true or false.
 * MakeToneFile only composes a description and hands it to RunGstPipeline, which waits for the end
 * of the stream, an error or the timeout. GStreamer is initialised where it is used, so callers
 * need no set-up call.
 */
#include "media_files.h"

#include <gst/gst.h>

bool HasGstElement(const char* name)
{
    // Repeated calls to gst_init do nothing, so this may run in any order with the other
    // functions.
    gst_init(nullptr, nullptr);
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory)
    {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

// The length is cut to whole buffers of 10 ms: 1500 gives 150 buffers, and 1509 would too.
bool MakeToneFile(const std::string& path, const std::string& encoder, int ms)
{
    // 10 ms buffers at 44.1 kHz, so the length is exact to the buffer.
    return RunGstPipeline("audiotestsrc wave=sine freq=440 samplesperbuffer=441 num-buffers=" +
                          std::to_string(ms / 10) +
                          " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! " + encoder +
                          " ! filesink location=\"" + path + "\"");
}

bool RunGstPipeline(const std::string& description, int timeoutSeconds)
{
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can report an error and still return a partly built pipeline, so both have to be
    // released.
    if (error)
    {
        g_error_free(error);
        if (pipeline)
        {
            gst_object_unref(pipeline);
        }
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits on the bus directly, without a main loop. A timeout yields a null message, which
    // counts as failure below.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
    {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}
