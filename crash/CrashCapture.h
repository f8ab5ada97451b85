#pragma once
// The client's crash capture: a crash on any thread writes the dump "C:\QRTClient_Zelk.dmp" before
// anything else, then the crash report runs in the report program beside the client, and the process
// ends of its signal once the report has closed.
namespace crash {

void installCrashCapture();

}  // namespace crash
