/*
 * Maps each digest to its display name, with "?" for a value outside the enumeration.
 */
#include "platform/crypto.h"

namespace sw::platform {

const char* digestName(Digest d) {
  switch (d) {
    case Digest::MD5: return "MD5";
    case Digest::SHA256: return "SHA-256";
    case Digest::SHA384: return "SHA-384";
    case Digest::SHA512: return "SHA-512";
  }
  return "?";
}

}  // namespace sw::platform
