/*
 * Packs the start data of a web process into one GVariant and reads it back; both directions must
 * keep the same order of schemes, log file, module and extra information.
 */
#include "WebProcessData.h"

#include "ExtensionProtocol.h"
#include "ProcessMessageVariant.h"

#include <glib.h>

namespace cef_detail {

GVariant* WebProcessDataToVariant(const WebProcessData& data) {
    GVariantBuilder schemes;
    g_variant_builder_init(&schemes, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& name : data.ServedSchemes)
        g_variant_builder_add(&schemes, "s", name.c_str());
    // The tuple takes over the floating scheme array; a null ExtraInfo travels as an empty list.
    return g_variant_new("(@asss@av)", g_variant_builder_end(&schemes), data.LogFile.c_str(),
                         data.ApplicationModule.c_str(),
                         ListToVariant(data.ExtraInfo ? data.ExtraInfo : CefListValue::Create()));
}

bool ReadWebProcessData(GVariant* variant, WebProcessData& data) {
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(WEB_PROCESS_DATA_FORMAT)))
        return false;
    GVariant* schemes = nullptr;
    const char* logFile = nullptr;
    const char* module = nullptr;
    GVariant* extraInfo = nullptr;
    // "&s" borrows strings that live in the variant, while "@" hands out references that are
    // released below.
    g_variant_get(variant, "(@as&s&s@av)", &schemes, &logFile, &module, &extraInfo);

    gsize count = 0;
    // Only the array is newly allocated; its strings belong to schemes, so they are copied before
    // that is released.
    const gchar** names = g_variant_get_strv(schemes, &count);
    for (gsize i = 0; i < count; ++i)
        data.ServedSchemes.emplace_back(names[i]);
    g_free(names);
    data.LogFile = logFile;
    data.ApplicationModule = module;
    data.ExtraInfo = CefListValue::Create();
    // On failure the fields set above stay filled in.
    const bool read = ReadListVariant(extraInfo, data.ExtraInfo);

    g_variant_unref(extraInfo);
    g_variant_unref(schemes);
    return read;
}

} // namespace cef_detail
