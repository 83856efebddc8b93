C:\FILES\UTILS DOS_Utilities
C:\FILES\GAMES Door_Games_and_Fun
C:\FILES\TEXT Text_Files_and_Documents
C:\FILES\UPLOADS New_Uploads
C:\FILES\CONVERT Old_Archives
