/*
 * Builds the copy one character at a time, so the & of an entity already written is not escaped
 * again.
 */
#include "traffic_check/markup_text.h"

namespace traffic_check {

std::string markup_text(const std::string& text, bool apostrophe) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe) {
                    out += "&#39;";
                    break;
                }
                // An apostrophe the caller wants kept is copied like an ordinary character.
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace traffic_check
