#pragma once

// Repacks the listed archives of one area into the standard type through the
// outside programs that the conversion table names, and renames their entries.

#include "convert/conversion_table.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

void ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                 ListingTable& listing);

// The command from a template: at each "%" the command becomes the text before
// it, `inserted`, and the text after it, so only the last "%" is replaced.
std::string BuildCommand(const std::string& templateText, const std::string& inserted);

}  // namespace kestal
