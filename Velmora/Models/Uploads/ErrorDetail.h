// The text that upload log lines end with: the error as fully as it allows, with no address or signature in it
// (signed storage addresses carry credentials that must not reach a log or the screen). Defined with the
// upload transport, whose errors it knows best.
#pragma once

#include "Velmora/Models/Api/MultipartUploadFail.h"
