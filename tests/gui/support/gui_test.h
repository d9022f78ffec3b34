// Shared pieces of the GUI tests: the modal driver, the recording message presenter and
// screenshots.
//
// Message boxes: testing_support::RecordingPresenter (tests/support/recording_presenter.h)
// records every text as code page 932 bytes and answers `answer` (IDOK) at once.
#pragma once

#include "modal_driver.h"
#include "screenshot.h"
#include "support/cp932.h"
#include "support/recording_presenter.h"
