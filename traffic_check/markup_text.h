// Text made safe inside HTML and XML: the characters that would start or
// end markup written as entities.
#ifndef TRAFFIC_CHECK_MARKUP_TEXT_H
#define TRAFFIC_CHECK_MARKUP_TEXT_H

#include <string>

namespace traffic_check {

// & < > " escaped, and ' too when `apostrophe` (HTML attributes may be
// quoted either way; the JUnit file's are in double quotes).
std::string markup_text(const std::string& text, bool apostrophe);

}  // namespace traffic_check

#endif
