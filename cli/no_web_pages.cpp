/*
 * Replaces the workspace's URL opener with a function that ignores the address and returns false.
 */
#include "cli/no_web_pages.h"

#include "platform/app_kit.h"

namespace quelo::cli {
namespace {

bool OpenNothing(const char*) { return false; }

}  // namespace

void NeverOpenWebPages() { SetWorkspaceUrlOpener(&OpenNothing); }

}  // namespace quelo::cli
