// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled only by the layer tests: PROBE_HEADER names a header that the probe's layer must not
// be able to include.
#include PROBE_HEADER
