// Small helpers shared by the desktop host and the board service.
#pragma once
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/url.hpp"
#include "common/uuid.hpp"
