#pragma once

#include "platform/rtl/Text.h"

namespace startup {

// The splash label's caption for a server version text: "V:" and the text as far as a caption
// holds it, that is up to its first zero byte.
rtl::Text SplashCaption(const rtl::Text& serverVersion);

}  // namespace startup
