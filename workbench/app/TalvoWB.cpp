// libTalvoWB.so is built from the workbench's static libraries; the entry functions are defined
// in workbench/core with default visibility and are its only exports.
