// The dialogs come with the open and save commands.
