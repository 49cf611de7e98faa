; Start-up: an application whose main block returns at once, so that a run is
; the runtime's start and end and nothing else.
.application "START.APP"
.section "START.APP"
.block "START"
        RET
.end
