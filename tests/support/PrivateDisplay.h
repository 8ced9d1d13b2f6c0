#pragma once

#include <string>

// Why this process has no X server of its own (see PrivateDisplay.cpp), or nothing when it has one.
std::string privateDisplayProblem();
