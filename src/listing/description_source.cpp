/*
 * Forwards calls to the added sources through unowned pointers, so these must outlive the chain's
 * use.
 */
#include "listing/description_source.h"

namespace kestal {

void DescriptionChain::StartArea(ListingContext& ctx, const FileArea& area, const AreaDirectory& directory) {
  // No early stop here: any source may be asked later.
  for (DescriptionSource* source : sources_) source->StartArea(ctx, area, directory);
}

std::vector<FoundDescription> DescriptionChain::Describe(ListingContext& ctx, const FileArea& area,
                                                         const std::string& name) {
  for (DescriptionSource* source : sources_) {
    std::vector<FoundDescription> found = source->Describe(ctx, area, name);
    // Later sources are not called, so they give no warnings for this file.
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace kestal
