printh("to the clipboard", "@clip") printh(stat(4)) printh("again", "@clip")
extcmd("rec_frames") flip() flip() extcmd("video") extcmd("label")
