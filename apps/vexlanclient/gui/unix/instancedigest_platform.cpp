// GLib computes the digest here: GTK has loaded it already, while OpenSSL's first digest sets
// up its providers (configuration, algorithm tables), which costs megabytes of the program's
// memory and milliseconds before the first window is on screen. The session sets OpenSSL up
// when it needs it.
#include <glib.h>

#include "vexlanclient/gui/instancedigest_platform.h"

namespace vexlan::detail {

tessel::Buffer instanceDigest(const tessel::String& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), bytes.length());
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    tessel::Buffer result;
    result.append(digest, static_cast<uint32_t>(length));
    return result;
}

}  // namespace vexlan::detail
