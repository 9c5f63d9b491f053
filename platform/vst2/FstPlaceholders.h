// FST gives the VST 2.4 names it has not identified placeholder values (100000 and up for
// enumerated numbers, 0 for bit flags). Code compiled against them is wrong without a word:
// a pin flag of 0 sets nothing, a query numbered 100123 is one no host sends, a call to
// the host numbered so is one no host answers. Included before FST's header, this sets
// the placeholders that the framework's VST2 code uses aside under other names; included
// again after it, it frees the names for VstNumbers.h, which gives them the interface's
// numbers. A name set aside but given no number, or given one but not set aside, fails
// to compile, so the two lists cannot drift apart.
#ifndef VTR_FST_PLACEHOLDERS_SET_ASIDE
#define VTR_FST_PLACEHOLDERS_SET_ASIDE

// Every name in this branch must also appear in the other branch's #undef list and as a constexpr
// in VstNumbers.h, so adding or dropping one means editing all three places. While the names are
// set aside, FST's declarations take the fst_placeholder_ spellings, and code naming them before
// the second inclusion and VstNumbers.h still gets the placeholders.
#define audioMasterIdle                        fst_placeholder_audioMasterIdle
#define audioMasterPinConnected                fst_placeholder_audioMasterPinConnected
// SetTime gets 9 in VstNumbers.h, after FST's identified GetTime at 7.
#define audioMasterSetTime                     fst_placeholder_audioMasterSetTime
#define audioMasterGetNumAutomatableParameters fst_placeholder_audioMasterGetNumAutomatableParameters
#define audioMasterGetParameterQuantization    fst_placeholder_audioMasterGetParameterQuantization
#define audioMasterIOChanged                   fst_placeholder_audioMasterIOChanged
#define audioMasterNeedIdle                    fst_placeholder_audioMasterNeedIdle
// The two latency calls take 18 and 19, and the previous and next plug calls take 20 and 21.
#define audioMasterGetInputLatency             fst_placeholder_audioMasterGetInputLatency
#define audioMasterGetOutputLatency            fst_placeholder_audioMasterGetOutputLatency
#define audioMasterGetPreviousPlug             fst_placeholder_audioMasterGetPreviousPlug
#define audioMasterGetNextPlug                 fst_placeholder_audioMasterGetNextPlug
#define audioMasterWillReplaceOrAccumulate     fst_placeholder_audioMasterWillReplaceOrAccumulate
// GetAutomationState gets 24, right after FST's identified GetCurrentProcessLevel at 23, and the
// offline calls follow at 25 to 29.
#define audioMasterGetAutomationState          fst_placeholder_audioMasterGetAutomationState
#define audioMasterOfflineStart                fst_placeholder_audioMasterOfflineStart
#define audioMasterOfflineRead                 fst_placeholder_audioMasterOfflineRead
#define audioMasterOfflineWrite                fst_placeholder_audioMasterOfflineWrite
#define audioMasterOfflineGetCurrentPass       fst_placeholder_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineGetCurrentMetaPass   fst_placeholder_audioMasterOfflineGetCurrentMetaPass
#define audioMasterSetOutputSampleRate         fst_placeholder_audioMasterSetOutputSampleRate
#define audioMasterGetOutputSpeakerArrangement fst_placeholder_audioMasterGetOutputSpeakerArrangement
// VendorSpecific and SetIcon sit at 35 and 36, between FST's identified 32 to 34 and CanDo at 37.
#define audioMasterVendorSpecific              fst_placeholder_audioMasterVendorSpecific
#define audioMasterSetIcon                     fst_placeholder_audioMasterSetIcon
// GetLanguage through UpdateDisplay fill 38 to 42, up to FST's identified 43.
#define audioMasterGetLanguage                 fst_placeholder_audioMasterGetLanguage
#define audioMasterOpenWindow                  fst_placeholder_audioMasterOpenWindow
#define audioMasterCloseWindow                 fst_placeholder_audioMasterCloseWindow
#define audioMasterGetDirectory                fst_placeholder_audioMasterGetDirectory
#define audioMasterUpdateDisplay               fst_placeholder_audioMasterUpdateDisplay

// In VstNumbers.h the plug-in queries take 20, 31, 32, 44, 52, 53, 57, 78 and 79.
#define effEditTop                             fst_placeholder_effEditTop
#define effConnectInput                        fst_placeholder_effConnectInput
#define effConnectOutput                       fst_placeholder_effConnectOutput
// SetBypass gets 44, just before FST's identified 45.
#define effSetBypass                           fst_placeholder_effSetBypass
// GetTailSize and Idle take 52 and 53, after FST's identified 47 to 51.
#define effGetTailSize                         fst_placeholder_effGetTailSize
#define effIdle                                fst_placeholder_effIdle
// KeysRequired gets 57, just before FST's identified GetVstVersion at 58.
#define effKeysRequired                        fst_placeholder_effKeysRequired
// The MIDI channel counts take 78 and 79, after FST's identified SetProcessPrecision at 77.
#define effGetNumMidiInputChannels             fst_placeholder_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels            fst_placeholder_effGetNumMidiOutputChannels

// The pin flags become bits 0, 1 and 2 and combine as a mask: all three together give 7.
#define kVstPinIsActive                        fst_placeholder_kVstPinIsActive
#define kVstPinIsStereo                        fst_placeholder_kVstPinIsStereo
#define kVstPinUseSpeaker                      fst_placeholder_kVstPinUseSpeaker

// The automation flags become bits 6 and 7 of the time info flags. A test such as flags &
// kVstAutomationReading can be nonzero only once those numbers are in place; against the
// placeholder 0 it is always false.
#define kVstAutomationWriting                  fst_placeholder_kVstAutomationWriting
#define kVstAutomationReading                  fst_placeholder_kVstAutomationReading

// The frame rates are numbered 0 to 7 and then 10 to 13, so the list cannot be filled in by
// counting from its first entry.
#define kVstSmpte24fps                         fst_placeholder_kVstSmpte24fps
#define kVstSmpte25fps                         fst_placeholder_kVstSmpte25fps
#define kVstSmpte2997fps                       fst_placeholder_kVstSmpte2997fps
#define kVstSmpte30fps                         fst_placeholder_kVstSmpte30fps
#define kVstSmpte2997dfps                      fst_placeholder_kVstSmpte2997dfps
#define kVstSmpte30dfps                        fst_placeholder_kVstSmpte30dfps
#define kVstSmpteFilm16mm                      fst_placeholder_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm                      fst_placeholder_kVstSmpteFilm35mm
#define kVstSmpte239fps                        fst_placeholder_kVstSmpte239fps
#define kVstSmpte249fps                        fst_placeholder_kVstSmpte249fps
#define kVstSmpte599fps                        fst_placeholder_kVstSmpte599fps
#define kVstSmpte60fps                         fst_placeholder_kVstSmpte60fps

// The arrangements run from 2 to 27 without gaps, between FST's identified stereo at 1 and its
// 10.2 at 28, in the order listed here.
#define kSpeakerArrStereoSurround              fst_placeholder_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter                fst_placeholder_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide                  fst_placeholder_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe                  fst_placeholder_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine                      fst_placeholder_kSpeakerArr30Cine
#define kSpeakerArr30Music                     fst_placeholder_kSpeakerArr30Music
#define kSpeakerArr31Cine                      fst_placeholder_kSpeakerArr31Cine
#define kSpeakerArr31Music                     fst_placeholder_kSpeakerArr31Music
#define kSpeakerArr40Cine                      fst_placeholder_kSpeakerArr40Cine
#define kSpeakerArr40Music                     fst_placeholder_kSpeakerArr40Music
#define kSpeakerArr41Cine                      fst_placeholder_kSpeakerArr41Cine
#define kSpeakerArr41Music                     fst_placeholder_kSpeakerArr41Music
#define kSpeakerArr50                          fst_placeholder_kSpeakerArr50
#define kSpeakerArr51                          fst_placeholder_kSpeakerArr51
#define kSpeakerArr60Cine                      fst_placeholder_kSpeakerArr60Cine
#define kSpeakerArr60Music                     fst_placeholder_kSpeakerArr60Music
#define kSpeakerArr61Cine                      fst_placeholder_kSpeakerArr61Cine
#define kSpeakerArr61Music                     fst_placeholder_kSpeakerArr61Music
#define kSpeakerArr70Cine                      fst_placeholder_kSpeakerArr70Cine
#define kSpeakerArr70Music                     fst_placeholder_kSpeakerArr70Music
#define kSpeakerArr71Cine                      fst_placeholder_kSpeakerArr71Cine
#define kSpeakerArr71Music                     fst_placeholder_kSpeakerArr71Music
#define kSpeakerArr80Cine                      fst_placeholder_kSpeakerArr80Cine
#define kSpeakerArr80Music                     fst_placeholder_kSpeakerArr80Music
#define kSpeakerArr81Cine                      fst_placeholder_kSpeakerArr81Cine
#define kSpeakerArr81Music                     fst_placeholder_kSpeakerArr81Music

// The speakers run from 3 to 19 in the order listed, after FST's identified mono, left and right
// at 0 to 2.
#define kSpeakerC                              fst_placeholder_kSpeakerC
#define kSpeakerLfe                            fst_placeholder_kSpeakerLfe
#define kSpeakerLs                             fst_placeholder_kSpeakerLs
#define kSpeakerRs                             fst_placeholder_kSpeakerRs
#define kSpeakerLc                             fst_placeholder_kSpeakerLc
#define kSpeakerRc                             fst_placeholder_kSpeakerRc
#define kSpeakerS                              fst_placeholder_kSpeakerS
#define kSpeakerSl                             fst_placeholder_kSpeakerSl
#define kSpeakerSr                             fst_placeholder_kSpeakerSr
#define kSpeakerTm                             fst_placeholder_kSpeakerTm
#define kSpeakerTfl                            fst_placeholder_kSpeakerTfl
#define kSpeakerTfc                            fst_placeholder_kSpeakerTfc
#define kSpeakerTfr                            fst_placeholder_kSpeakerTfr
#define kSpeakerTrl                            fst_placeholder_kSpeakerTrl
#define kSpeakerTrc                            fst_placeholder_kSpeakerTrc
#define kSpeakerTrr                            fst_placeholder_kSpeakerTrr
#define kSpeakerLfe2                           fst_placeholder_kSpeakerLfe2

#else
#undef VTR_FST_PLACEHOLDERS_SET_ASIDE

#undef audioMasterIdle
#undef audioMasterPinConnected
#undef audioMasterSetTime
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetParameterQuantization
#undef audioMasterIOChanged
#undef audioMasterNeedIdle
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetPreviousPlug
#undef audioMasterGetNextPlug
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterGetAutomationState
#undef audioMasterOfflineStart
#undef audioMasterOfflineRead
#undef audioMasterOfflineWrite
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterSetOutputSampleRate
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterVendorSpecific
#undef audioMasterSetIcon
#undef audioMasterGetLanguage
#undef audioMasterOpenWindow
#undef audioMasterCloseWindow
#undef audioMasterGetDirectory
#undef audioMasterUpdateDisplay

#undef effEditTop
#undef effConnectInput
#undef effConnectOutput
#undef effSetBypass
#undef effGetTailSize
#undef effIdle
#undef effKeysRequired
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels

#undef kVstPinIsActive
#undef kVstPinIsStereo
#undef kVstPinUseSpeaker

#undef kVstAutomationWriting
#undef kVstAutomationReading

#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps

#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music

#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2

#endif
