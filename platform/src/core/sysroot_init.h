#pragma once
// Parts of a fresh system root that belong to other facilities.
namespace plat::detail {

// The registry keys of a machine with the vendor middleware installed, and the registered providers.
void initRegistryDefaults();

}  // namespace plat::detail
