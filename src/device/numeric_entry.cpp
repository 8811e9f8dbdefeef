#include "device/numeric_entry.hpp"
// Placeholder until this unit is written.
namespace quorvale {
Real read_number(std::string_view) { return 0; }
Real parse_number(std::string_view) { return 0; }
}  // namespace quorvale
