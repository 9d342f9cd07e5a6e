// libTalvoWB.so is built from the objects of every workbench layer; the entry functions are defined
// in workbench/app/EntryFunctions.cpp, and TalvoWB.map makes them its only exports.
