/*
 * Gives each target a life token of its own: a copy gets a fresh one, assignment keeps the present
 * one, and detaching drops it.
 */
#include "platform/MessageTarget.h"

namespace {
std::shared_ptr<void> NewToken() { return std::make_shared<char>(0); }
} // namespace

CMessageTarget::CMessageTarget() : lifeToken_(NewToken()) {}

CMessageTarget::CMessageTarget(const CMessageTarget&) : lifeToken_(NewToken()) {}

CMessageTarget& CMessageTarget::operator=(const CMessageTarget&) { return *this; }

CMessageTarget::~CMessageTarget() = default;

void CMessageTarget::DetachFromLoops() { lifeToken_.reset(); }
