#pragma once

// The tokeniser lives with the markdown engine, whose code blocks use it too.
#include "widgets/markdown/JavascriptTokeniser.h"
