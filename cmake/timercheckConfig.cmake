# The timing component: timercheck::timing, with Currency, cTimer, the text
# conversions and this platform's counter calls. A program that calls
# cTimer::SpeedTest defines platform::ShowMessageBox (platform/message_box.h).
include(${CMAKE_CURRENT_LIST_DIR}/timercheckTargets.cmake)
