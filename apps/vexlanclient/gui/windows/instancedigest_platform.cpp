// OpenSSL is linked into the program on Windows: its digest costs nothing more to load.
#include "vexlanclient/gui/instancedigest_platform.h"
#include "tls/evpdigest.h"

namespace vexlan::detail {

tessel::Buffer instanceDigest(const tessel::String& bytes) {
    tessel::tls::EVPDigest sha1("sha1");
    sha1.update(bytes.data(), bytes.length());
    return sha1.finish();
}

}  // namespace vexlan::detail
