// The VST 2.4 interface's numbers for the names FST leaves as placeholders and the
// framework's VST2 code (plug-in wrapper and hosting) uses: its pins, queries and calls to
// the host then mean what every VST2 host and plug-in means by them. Included by the
// interface shim after FST's header, once FstPlaceholders.h has freed the names.
//
// The host calls and the plug-in queries are positions in the interface's two opcode
// lists; FST's identified entries fix the positions around them (the host's 7 GetTime,
// 15 SizeWindow, 23 GetCurrentProcessLevel, 32 to 34, 37 CanDo, 43 and 44; the plug-in's
// 42 SetSpeakerArrangement, 45, 47 to 51, 58 GetVstVersion, 69 to 73, 77
// SetProcessPrecision). Every number below agrees with the free reimplementations of the
// interface published by other projects.
#pragma once

// Calls from the plug-in to the host.
constexpr t_fstHostOpcode audioMasterIdle                        = t_fstHostOpcode (3);
constexpr t_fstHostOpcode audioMasterPinConnected                = t_fstHostOpcode (4);
constexpr t_fstHostOpcode audioMasterSetTime                     = t_fstHostOpcode (9);
constexpr t_fstHostOpcode audioMasterGetNumAutomatableParameters = t_fstHostOpcode (11);
constexpr t_fstHostOpcode audioMasterGetParameterQuantization    = t_fstHostOpcode (12);
constexpr t_fstHostOpcode audioMasterIOChanged                   = t_fstHostOpcode (13);
constexpr t_fstHostOpcode audioMasterNeedIdle                    = t_fstHostOpcode (14);
constexpr t_fstHostOpcode audioMasterGetInputLatency             = t_fstHostOpcode (18);
constexpr t_fstHostOpcode audioMasterGetOutputLatency            = t_fstHostOpcode (19);
constexpr t_fstHostOpcode audioMasterGetPreviousPlug             = t_fstHostOpcode (20);
constexpr t_fstHostOpcode audioMasterGetNextPlug                 = t_fstHostOpcode (21);
constexpr t_fstHostOpcode audioMasterWillReplaceOrAccumulate     = t_fstHostOpcode (22);
constexpr t_fstHostOpcode audioMasterGetAutomationState          = t_fstHostOpcode (24);
constexpr t_fstHostOpcode audioMasterOfflineStart                = t_fstHostOpcode (25);
constexpr t_fstHostOpcode audioMasterOfflineRead                 = t_fstHostOpcode (26);
constexpr t_fstHostOpcode audioMasterOfflineWrite                = t_fstHostOpcode (27);
constexpr t_fstHostOpcode audioMasterOfflineGetCurrentPass       = t_fstHostOpcode (28);
constexpr t_fstHostOpcode audioMasterOfflineGetCurrentMetaPass   = t_fstHostOpcode (29);
constexpr t_fstHostOpcode audioMasterSetOutputSampleRate         = t_fstHostOpcode (30);
constexpr t_fstHostOpcode audioMasterGetOutputSpeakerArrangement = t_fstHostOpcode (31);
constexpr t_fstHostOpcode audioMasterVendorSpecific              = t_fstHostOpcode (35);
constexpr t_fstHostOpcode audioMasterSetIcon                     = t_fstHostOpcode (36);
constexpr t_fstHostOpcode audioMasterGetLanguage                 = t_fstHostOpcode (38);
constexpr t_fstHostOpcode audioMasterOpenWindow                  = t_fstHostOpcode (39);
constexpr t_fstHostOpcode audioMasterCloseWindow                 = t_fstHostOpcode (40);
constexpr t_fstHostOpcode audioMasterGetDirectory                = t_fstHostOpcode (41);
constexpr t_fstHostOpcode audioMasterUpdateDisplay               = t_fstHostOpcode (42);

// Queries from the host to the plug-in.
constexpr t_fstPluginOpcode effEditTop                  = t_fstPluginOpcode (20);
constexpr t_fstPluginOpcode effConnectInput             = t_fstPluginOpcode (31);
constexpr t_fstPluginOpcode effConnectOutput            = t_fstPluginOpcode (32);
constexpr t_fstPluginOpcode effSetBypass                = t_fstPluginOpcode (44);
constexpr t_fstPluginOpcode effGetTailSize              = t_fstPluginOpcode (52);
constexpr t_fstPluginOpcode effIdle                     = t_fstPluginOpcode (53);
constexpr t_fstPluginOpcode effKeysRequired             = t_fstPluginOpcode (57);
constexpr t_fstPluginOpcode effGetNumMidiInputChannels  = t_fstPluginOpcode (78);
constexpr t_fstPluginOpcode effGetNumMidiOutputChannels = t_fstPluginOpcode (79);

// Pin properties: the pin is in use, it is the first of a stereo pair, its arrangement
// type is to be used.
constexpr int kVstPinIsActive   = 1 << 0;
constexpr int kVstPinIsStereo   = 1 << 1;
constexpr int kVstPinUseSpeaker = 1 << 2;

// Time info flags the host sets while automation is written or read.
constexpr int kVstAutomationWriting = 1 << 6;
constexpr int kVstAutomationReading = 1 << 7;

// Time info frame rates.
constexpr t_fstSmpteFrameRates kVstSmpte24fps    = t_fstSmpteFrameRates (0);
constexpr t_fstSmpteFrameRates kVstSmpte25fps    = t_fstSmpteFrameRates (1);
constexpr t_fstSmpteFrameRates kVstSmpte2997fps  = t_fstSmpteFrameRates (2);
constexpr t_fstSmpteFrameRates kVstSmpte30fps    = t_fstSmpteFrameRates (3);
constexpr t_fstSmpteFrameRates kVstSmpte2997dfps = t_fstSmpteFrameRates (4);
constexpr t_fstSmpteFrameRates kVstSmpte30dfps   = t_fstSmpteFrameRates (5);
constexpr t_fstSmpteFrameRates kVstSmpteFilm16mm = t_fstSmpteFrameRates (6);
constexpr t_fstSmpteFrameRates kVstSmpteFilm35mm = t_fstSmpteFrameRates (7);
constexpr t_fstSmpteFrameRates kVstSmpte239fps   = t_fstSmpteFrameRates (10);
constexpr t_fstSmpteFrameRates kVstSmpte249fps   = t_fstSmpteFrameRates (11);
constexpr t_fstSmpteFrameRates kVstSmpte599fps   = t_fstSmpteFrameRates (12);
constexpr t_fstSmpteFrameRates kVstSmpte60fps    = t_fstSmpteFrameRates (13);

// Speaker arrangements, numbered in order from FST's identified mono (0) and stereo (1)
// up to its 10.2 (28).
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSurround = t_fstSpeakerArrangementType (2);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCenter   = t_fstSpeakerArrangementType (3);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSide     = t_fstSpeakerArrangementType (4);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCLfe     = t_fstSpeakerArrangementType (5);
constexpr t_fstSpeakerArrangementType kSpeakerArr30Cine         = t_fstSpeakerArrangementType (6);
constexpr t_fstSpeakerArrangementType kSpeakerArr30Music        = t_fstSpeakerArrangementType (7);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Cine         = t_fstSpeakerArrangementType (8);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Music        = t_fstSpeakerArrangementType (9);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Cine         = t_fstSpeakerArrangementType (10);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Music        = t_fstSpeakerArrangementType (11);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Cine         = t_fstSpeakerArrangementType (12);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Music        = t_fstSpeakerArrangementType (13);
constexpr t_fstSpeakerArrangementType kSpeakerArr50             = t_fstSpeakerArrangementType (14);
constexpr t_fstSpeakerArrangementType kSpeakerArr51             = t_fstSpeakerArrangementType (15);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Cine         = t_fstSpeakerArrangementType (16);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Music        = t_fstSpeakerArrangementType (17);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Cine         = t_fstSpeakerArrangementType (18);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Music        = t_fstSpeakerArrangementType (19);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Cine         = t_fstSpeakerArrangementType (20);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Music        = t_fstSpeakerArrangementType (21);
constexpr t_fstSpeakerArrangementType kSpeakerArr71Cine         = t_fstSpeakerArrangementType (22);
constexpr t_fstSpeakerArrangementType kSpeakerArr71Music        = t_fstSpeakerArrangementType (23);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Cine         = t_fstSpeakerArrangementType (24);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Music        = t_fstSpeakerArrangementType (25);
constexpr t_fstSpeakerArrangementType kSpeakerArr81Cine         = t_fstSpeakerArrangementType (26);
constexpr t_fstSpeakerArrangementType kSpeakerArr81Music        = t_fstSpeakerArrangementType (27);

// Speakers, numbered in order after FST's identified mono (0), left (1) and right (2).
constexpr t_fstSpeakerArrangementType kSpeakerC    = t_fstSpeakerArrangementType (3);
constexpr t_fstSpeakerArrangementType kSpeakerLfe  = t_fstSpeakerArrangementType (4);
constexpr t_fstSpeakerArrangementType kSpeakerLs   = t_fstSpeakerArrangementType (5);
constexpr t_fstSpeakerArrangementType kSpeakerRs   = t_fstSpeakerArrangementType (6);
constexpr t_fstSpeakerArrangementType kSpeakerLc   = t_fstSpeakerArrangementType (7);
constexpr t_fstSpeakerArrangementType kSpeakerRc   = t_fstSpeakerArrangementType (8);
constexpr t_fstSpeakerArrangementType kSpeakerS    = t_fstSpeakerArrangementType (9);
constexpr t_fstSpeakerArrangementType kSpeakerSl   = t_fstSpeakerArrangementType (10);
constexpr t_fstSpeakerArrangementType kSpeakerSr   = t_fstSpeakerArrangementType (11);
constexpr t_fstSpeakerArrangementType kSpeakerTm   = t_fstSpeakerArrangementType (12);
constexpr t_fstSpeakerArrangementType kSpeakerTfl  = t_fstSpeakerArrangementType (13);
constexpr t_fstSpeakerArrangementType kSpeakerTfc  = t_fstSpeakerArrangementType (14);
constexpr t_fstSpeakerArrangementType kSpeakerTfr  = t_fstSpeakerArrangementType (15);
constexpr t_fstSpeakerArrangementType kSpeakerTrl  = t_fstSpeakerArrangementType (16);
constexpr t_fstSpeakerArrangementType kSpeakerTrc  = t_fstSpeakerArrangementType (17);
constexpr t_fstSpeakerArrangementType kSpeakerTrr  = t_fstSpeakerArrangementType (18);
constexpr t_fstSpeakerArrangementType kSpeakerLfe2 = t_fstSpeakerArrangementType (19);

