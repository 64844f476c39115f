// What the instrument calls itself in *IDN? and the start-up banner.
#pragma once

const char* getDeviceName();
const char* getFWVersion();
